#pragma once
// The words of the consent prompt, in one place for every front end that asks the player: the
// window client's modal prompt and the headless door's terminal prompt say the same things and
// offer the same choices.
#include <array>
#include <string>
#include <string_view>

#include "vey/broker/consent.h"

namespace vey::broker {

inline constexpr std::string_view kConsentWindowTitle = "vey — a game wants to sign";
inline constexpr std::string_view kConsentHeading = "a game wants a signature";
inline constexpr std::string_view kConsentNoReason = "it gave no reason";
inline constexpr std::string_view kConsentWholeText = "the whole of what would be signed";
inline constexpr std::string_view kConsentNoMoney =
    "an EIP-191 message moves no money — signing one can never be a transaction";
inline constexpr std::string_view kConsentCounted =
    "a grant is counted, and only for this game and this kind of message";
inline constexpr std::string_view kConsentNoAlways =
    "there is no \"always\" — every grant is forgotten when the launcher closes";

// The choices, left to right as the prompt shows them.
struct ConsentChoice {
  std::string_view label;
  ConsentAnswer answer;
};
inline constexpr std::array<ConsentChoice, 4> kConsentChoices{{
    {"Refuse", {false, 0}},
    {"Just this one", {true, 1}},
    {"Allow 25", {true, 25}},
    {"Allow 100", {true, 100}},
}};

// "{game} wants to sign a {family} message", both cleaned for display.
std::string consent_asks_line(std::string_view game, std::string_view family);
// "it says: {why}" with the reason cleaned for display, or empty when nothing is left of it
// (the prompt then shows kConsentNoReason, muted).
std::string consent_reason_line(std::string_view reason);

}  // namespace vey::broker
