/*
 * Shows results and questions through message_box, and lets code run a function from the toolkit's
 * event loop on its next pass.
 */
#include <FL/Fl.H>

#include <memory>

#include "vey/ui/app.h"
#include "vey/ui/kit.h"

namespace vey::ui {

void report(bool failure, const std::string& text) {
  message_box(failure, failure ? "That did not work" : "Done", text);
}

bool ask(const std::string& text, const std::string& action) {
  return message_box(false, "Done", text, action);
}

void later(std::function<void()> fn) {
  // The function is moved to the heap so it outlives this call; the zero-delay timeout runs it on
  // the next pass of the loop, and the unique_ptr deletes it after the call, even if the call
  // throws.
  auto* pending = new std::function<void()>(std::move(fn));
  Fl::add_timeout(
      0.0,
      [](void* data) {
        std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(data));
        (*run)();
      },
      pending);
}

}  // namespace vey::ui
