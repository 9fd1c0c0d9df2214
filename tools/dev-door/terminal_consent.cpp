/*
 * Renders one consent request as a terminal prompt and turns the player's typed number back into a
 * ConsentAnswer. consent_block assembles the block from the broker's shared wording, and
 * choices_line lists kConsentChoices by their counts. parse_choice maps typed text onto one of
 * those same entries. TerminalConsent::ask prints block and choices, then either reports the
 * standing answer fixed at construction or reads lines until one parses or input ends, and the end
 * of input refuses.
 */
#include "terminal_consent.h"

#include <ostream>

#include "vey/broker/consent_text.h"
#include "vey/broker/consent_words.h"
#include "vey/core/text.h"
#include "vey/core/visible_text.h"

namespace vey::devdoor {

using broker::ConsentAnswer;

namespace {

// Prefers the label the choice table gives this answer. An answer that is not in the table still
// gets a label built from its allowed flag and count.
std::string label_of(ConsentAnswer answer) {
  for (const broker::ConsentChoice& c : broker::kConsentChoices) {
    if (c.answer == answer) return std::string(c.label);
  }
  return answer.allowed ? "Allow " + std::to_string(answer.count) : "Refuse";
}

}  // namespace

std::string consent_block(const broker::ConsentRequest& request, const broker::SignerView& signer) {
  // The order of the appends below is the order the block prints in. The test compares the whole
  // block verbatim, so reordering them changes the prompt.
  std::string out = "── " + std::string(broker::kConsentHeading) + " ──\n";
  out += broker::consent_asks_line(request.game, request.family) + "\n";
  const std::string why = broker::consent_reason_line(request.reason);
  // A reason that consent_reason_line reduces to nothing, such as only spaces, falls back to the
  // fixed no-reason line.
  out += (why.empty() ? std::string(broker::kConsentNoReason) : why) + "\n";
  out += std::string(broker::kConsentWholeText) + " (" + broker::size_summary(request.text) + "):\n";
  // Every line of the text, its control characters spelled out, behind a rule the text cannot
  // draw itself.
  for (const std::string& line : split(visible_text(request.text), '\n')) out += "  │ " + line + "\n";
  out += std::string(broker::kConsentNoMoney) + "\n";
  out += broker::consent_status_line(signer) + "\n";
  out += std::string(broker::kConsentCounted) + "\n";
  out += std::string(broker::kConsentNoAlways) + "\n";
  return out;
}

std::string choices_line() {
  std::string out;
  for (const broker::ConsentChoice& c : broker::kConsentChoices) {
    out += "  [" + std::to_string(c.answer.count) + "] " + std::string(c.label) + " ";
  }
  // Removes the single space the loop appended after the last choice.
  out.pop_back();
  return out;
}

std::optional<ConsentAnswer> parse_choice(std::string_view typed) {
  // Trimming lets " 1 " and "25\r" match. A choice matches only the exact decimal text of its
  // count, so "01" or "y" returns nullopt.
  const std::string_view t = trim(typed);
  for (const broker::ConsentChoice& c : broker::kConsentChoices) {
    if (t == std::to_string(c.answer.count)) return c.answer;
  }
  return std::nullopt;
}

// Leaves standing_ empty, so ask reads from read_line_.
TerminalConsent::TerminalConsent(std::ostream& out, ReadLine read_line) : out_(out), read_line_(std::move(read_line)) {}

// Leaves read_line_ empty; ask returns before ever calling it because standing_ is set.
TerminalConsent::TerminalConsent(std::ostream& out, ConsentAnswer standing, std::string because)
    : out_(out), standing_(standing), because_(std::move(because)) {}

ConsentAnswer TerminalConsent::ask(const broker::ConsentRequest& request, const broker::SignerView& signer) {
  out_ << "\n" << consent_block(request, signer) << choices_line() << "\n";
  // A standing answer still prints the whole block, so each request is visible, but input is never
  // read.
  if (standing_) {
    out_ << "→ " << label_of(*standing_) << " (" << because_ << ")\n" << std::flush;
    return *standing_;
  }
  for (;;) {
    out_ << "your choice: " << std::flush;
    // An empty ReadLine counts the same as the end of input.
    auto line = read_line_ ? read_line_() : std::nullopt;
    // The end of input is the window closed without a choice.
    if (!line) {
      out_ << "\n→ " << label_of(ConsentAnswer::refused()) << " (no answer)\n" << std::flush;
      return ConsentAnswer::refused();
    }
    if (auto chosen = parse_choice(*line)) {
      out_ << "→ " << label_of(*chosen) << "\n" << std::flush;
      return *chosen;
    }
    // Input that does not parse prints this hint and loops back to the prompt. Only a valid choice
    // or the end of input leaves the loop.
    out_ << "type 0, 1, 25 or 100\n";
  }
}

}  // namespace vey::devdoor
