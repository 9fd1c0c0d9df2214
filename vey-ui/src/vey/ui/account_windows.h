#pragma once
// The player's identity in the window client: the passphrase prompts, the lock screen, the
// Signing and Account windows, the idle relock, and the prompt a game's signature request shows.
// Everything here runs on the user-interface thread; the signer state is shared with the door.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vey/broker/consent.h"
#include "vey/broker/signer_state.h"
#include "vey/net/origin_client.h"
#include "vey/net/pairing.h"
#include "vey/ui/workers.h"
#include "vey/vault/local_account.h"
#include "vey/vault/private_key.h"
#include "vey/vault/secret.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Output;

namespace vey::ui {

// A modal "vey — {title}" asking for one hidden line. Continue (or Enter) returns exactly what
// was typed, possibly empty; Cancel or closing returns none. A prompt of two or more lines is
// shown whole in a read-only area above the input.
std::optional<vault::Secret> ask_passphrase(std::string_view title, std::string_view prompt);
// Asks twice; none when either is cancelled or the two differ (which says so).
std::optional<vault::Secret> choose_passphrase(std::string_view title, std::string_view first_prompt);

// Start-up and relock: the modal lock screen, until the account is unlocked. Returns at once when
// `enabled` is false, the state is unusable, no keystore exists or the key is already unlocked.
// "Quit vey" or closing it ends the program with status 0.
void lock_screen(broker::SignerState& signer, bool enabled, std::string_view reason);

class SigningWindow {
 public:
  explicit SigningWindow(broker::SignerState& signer);
  ~SigningWindow();
  SigningWindow(const SigningWindow&) = delete;
  SigningWindow& operator=(const SigningWindow&) = delete;
  // Redraws the description, the address line and the buttons from the signer state.
  void refresh();
  Fl_Double_Window* window() const { return window_; }

 private:
  broker::SignerState& signer_;
  Fl_Double_Window* window_;
  Fl_Box* description_;
  Fl_Box* signs_as_;
  Fl_Box* no_account_;
  Fl_Button* lock_;
  Fl_Button* unlock_;
};

class AccountWindow {
 public:
  AccountWindow(std::string host, Workers& workers, broker::SignerState& signer, std::filesystem::path pairing_path,
                SigningWindow& signing);
  ~AccountWindow();
  AccountWindow(const AccountWindow&) = delete;
  AccountWindow& operator=(const AccountWindow&) = delete;
  Fl_Double_Window* window() const { return window_; }
  // Called once an account has been made or imported here, for the windows that show whether one
  // exists.
  std::function<void()> account_made;

 private:
  // The part below the frame that depends on whether there is an account: rebuilt when one is made.
  void build_actions(bool has_address);
  void make_account();
  void import_key();
  void adopt(const vault::PrivateKey& key, const vault::Secret& passphrase);
  void start_pairing();
  void poll_pairing();
  void pairing_answered(const net::OriginReply& reply);
  void challenge_answered(const std::string& code, const net::OriginReply& challenge);
  void stop_pairing();
  void sign_website_in();
  // The status line under the pairing area; `copyable` (a URL, an address, an error) is shown
  // under it in a field that can be selected, with a Copy button.
  void status(std::string_view text, std::string_view copyable = {});
  static void pairing_tick(void* self);

  std::string host_;
  Workers& workers_;
  broker::SignerState& signer_;
  std::filesystem::path pairing_path_;
  SigningWindow& signing_;
  Fl_Double_Window* window_;
  Fl_Box* box_lines_[3];
  Fl_Button* copy_address_;
  Fl_Group* actions_ = nullptr;
  Fl_Button* make_ = nullptr;
  Fl_Button* import_ = nullptr;
  Fl_Button* wallet_ = nullptr;
  Fl_Input* signin_code_ = nullptr;
  Fl_Button* signin_ = nullptr;
  // The pairing area.
  Fl_Box* code_label_;
  Fl_Output* code_;
  Fl_Button* copy_;
  Fl_Button* open_page_;
  Fl_Box* code_note_;
  Fl_Box* status_;
  Fl_Output* copyable_;
  Fl_Button* copy_copyable_;
  // The pairing being shown, if any.
  std::optional<net::PairingStart> pairing_;
  // A read for the pairing or the sign-in is on a worker.
  bool pairing_read_ = false;
  bool signin_read_ = false;
};

// Forgets an idle key, then (when the lock screen is on) asks for the passphrase again.
class RelockCheck {
 public:
  using Now = std::function<vault::LocalAccount::Clock::time_point()>;
  RelockCheck(broker::SignerState& signer, std::uint64_t minutes, bool lock_screen_on, std::function<void()> changed,
              Now now = vault::LocalAccount::Clock::now)
      : signer_(signer),
        minutes_(minutes),
        lock_screen_on_(lock_screen_on),
        changed_(std::move(changed)),
        now_(std::move(now)) {}
  // One check; a check still inside its lock screen when the next one comes does nothing.
  void run();
  // Every 30 seconds from now on, unless relocking is off (0 minutes).
  void start();

 private:
  static void tick(void* self);
  broker::SignerState& signer_;
  std::uint64_t minutes_;
  bool lock_screen_on_;
  std::function<void()> changed_;
  Now now_;
  bool inside_ = false;
};

// The modal "vey — a game wants to sign".
class WindowConsentPrompt : public broker::ConsentPrompt {
 public:
  broker::ConsentAnswer ask(const broker::ConsentRequest& request, const broker::SignerView& signer) override;
};

// Polls the door's consent queue every 0.15 seconds and shows each request in the prompt.
class ConsentTimer {
 public:
  ConsentTimer(broker::ConsentQueue& queue, broker::SignerState& signer);
  ~ConsentTimer();
  ConsentTimer(const ConsentTimer&) = delete;
  ConsentTimer& operator=(const ConsentTimer&) = delete;

 private:
  static void tick(void* self);
  WindowConsentPrompt prompt_;
  broker::ConsentPoll poll_;
};

}  // namespace vey::ui
