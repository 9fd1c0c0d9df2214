/*
 * Builds the consent window's sentences, each game-supplied word cleaned by consent_display_text.
 */
#include "vey/broker/consent_words.h"

namespace vey::broker {

std::string consent_asks_line(std::string_view game, std::string_view family) {
  return consent_display_text(game) + " wants to sign a " + consent_display_text(family) + " message";
}

std::string consent_reason_line(std::string_view reason) {
  const std::string why = consent_display_text(reason);
  // An empty or blank reason gives an empty line.
  return why.empty() ? std::string() : "it says: " + why;
}

}  // namespace vey::broker
