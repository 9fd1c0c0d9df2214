#include "vey/ui/app.h"
#include "vey/ui/kit.h"

namespace vey::ui {

void report(bool failure, const std::string& text) {
  message_box(failure, failure ? "That did not work" : "Done", text);
}

bool ask(const std::string& text, const std::string& action) {
  return message_box(false, "Done", text, action);
}

}  // namespace vey::ui
