#pragma once
// The consent prompt on a terminal: the window client's prompt, line for line, with its choices
// typed as the number of signatures they allow (0 refuses). A door run with a standing answer
// shows the same block and the answer it gave, so the developer sees every request.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "vey/broker/consent.h"

namespace vey::devdoor {

class TerminalConsent : public broker::ConsentPrompt {
 public:
  // Reads the next line of the player's input; none at the end of input.
  using ReadLine = std::function<std::optional<std::string>()>;

  // Asks the player through `read_line`.
  TerminalConsent(std::ostream& out, ReadLine read_line);
  // Answers every request with `standing`, saying it came from `because` (the flag that set it).
  TerminalConsent(std::ostream& out, broker::ConsentAnswer standing, std::string because);

  broker::ConsentAnswer ask(const broker::ConsentRequest& request, const broker::SignerView& signer) override;

 private:
  std::ostream& out_;
  ReadLine read_line_;
  std::optional<broker::ConsentAnswer> standing_;
  std::string because_;
};

// The block shown for one request, without the choices.
std::string consent_block(const broker::ConsentRequest& request, const broker::SignerView& signer);
// "  [0] Refuse   [1] Just this one   [25] Allow 25   [100] Allow 100"
std::string choices_line();
// The answer a typed choice names: "0", "1", "25" or "100" (spaces around are ignored).
std::optional<broker::ConsentAnswer> parse_choice(std::string_view typed);

}  // namespace vey::devdoor
