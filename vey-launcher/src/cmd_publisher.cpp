// `vey publisher <title>`: whether a title's manifest is signed by its publisher, or the exact
// statement a publisher signs.
#include <ostream>

#include "commands.h"
#include "signer_io.h"
#include "vey/core/json_text.h"
#include "vey/core/terminal_text.h"
#include "vey/core/visible_text.h"
#include "vey/depot/manifest.h"
#include "vey/depot/publisher.h"

namespace vey::launcher {
Outcome run_publisher(Context& ctx) {
  auto manifest = ctx.title_manifest("a title");
  if (!manifest) return fail(manifest.error());

  if (ctx.has("--statement")) {
    // Exact when it goes to a file or a pipe, to be signed; on a terminal every character of it is
    // shown, spelled out where it would act on the terminal, since this is the text a publisher signs.
    const std::string statement = depot::publisher_statement(*manifest);
    ctx.out << (ctx.stdout_is_terminal ? visible_text(statement) : statement);
    return Exit::ok;
  }

  const depot::PublisherCheck check = depot::publisher_check(*manifest);
  const bool broken = check.is_trouble();
  if (ctx.settings.json) {
    ctx.out << pretty_json(Json{{"broken", broken},
                                {"publisher", manifest->publisher},
                                {"signed", check.kind == depot::PublisherCheck::Kind::signed_manifest},
                                {"slug", manifest->slug},
                                {"state", check.text()}})
            << "\n";
  } else {
    ctx.out << pad_right(sanitize_line(manifest->slug), 16) << " " << sanitize_line(check.text()) << "\n";
    if (check.kind == depot::PublisherCheck::Kind::unsigned_manifest) {
      ctx.out << "  the manifest names " << sanitize_line(quoted_word(manifest->publisher))
              << ", and nothing proves it — no signature is offered\n";
    }
  }
  return broken ? Exit::failed : Exit::ok;
}

}  // namespace vey::launcher
