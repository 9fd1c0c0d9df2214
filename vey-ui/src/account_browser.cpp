// The Account window's two browser flows: pairing the wallet in the player's browser, and
// signing a website in as the account on this machine.

#include <chrono>

#include "vey/net/url.h"
#include "vey/ui/account_text.h"
#include "vey/ui/account_windows.h"
#include "vey/ui/app.h"
#include "vey/ui/kit.h"
#include "vey/vault/local_account.h"
#include "vey/vault/sign_in_message.h"
#include "vey/vault/website_signin.h"

// The toolkit last: its X headers define Status as a macro.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>

namespace vey::ui {

namespace {

// Seconds between pairing polls, the unit Fl::add_timeout and Fl::repeat_timeout take.
constexpr double kPairingPoll = 2.0;

// Shows or hides the listed widgets together; used for the pairing code row.
void show_all(std::initializer_list<Fl_Widget*> parts, bool shown) {
  for (Fl_Widget* part : parts) shown ? part->show() : part->hide();
}

}  // namespace

// A second press while a code is being fetched (pairing_read_) or already shown (pairing_) does
// nothing.
void AccountWindow::start_pairing() {
  if (pairing_ || pairing_read_) return;
  pairing_read_ = true;
  status("asking " + host_ + " for a code…");
  // The first lambda runs the fetch with a worker's OriginClient. The second receives its result
  // and touches widgets. Only that second lambda arms the poll timer, and only after pairing_
  // holds the code and secret.
  workers_.run<Result<net::PairingStart>>(
      [host = host_](net::OriginClient& client, const CancelToken&) { return net::start_pairing(client, host); },
      [this](Result<net::PairingStart> started) {
        pairing_read_ = false;
        if (!started) {
          status(started.error(), started.error());
          return;
        }
        pairing_ = *started;
        code_->value(pairing_code_text(pairing_->code).c_str());
        relabel(copy_, "Copy");
        show_all({code_label_, code_, copy_, open_page_, code_note_}, true);
        style_button(wallet_, ButtonStyle::inactive);
        status("");
        window_->redraw();
        Fl::add_timeout(kPairingPoll, pairing_tick, this);
      });
}

void AccountWindow::pairing_tick(void* self) {
  // self is the AccountWindow that start_pairing passed to Fl::add_timeout.
  auto* account = static_cast<AccountWindow*>(self);
  // Re-armed before the poll; a poll that ends the pairing takes the timer away again.
  Fl::repeat_timeout(kPairingPoll, pairing_tick, self);
  account->poll_pairing();
}

void AccountWindow::stop_pairing() {
  Fl::remove_timeout(pairing_tick, this);
}

void AccountWindow::poll_pairing() {
  // With no pairing left there is nothing to ask about, so the timer is removed.
  if (!pairing_) return stop_pairing();
  // One look at a time: a slow origin skips ticks rather than stacking reads.
  if (pairing_read_) return;
  pairing_read_ = true;
  // Code and secret are percent-encoded so any character in them stays inside its own path segment
  // or query value.
  const std::string url =
      host_ + "/api/signer/" + net::url_component(pairing_->code) + "?secret=" + net::url_component(pairing_->secret);
  workers_.run<net::OriginReply>([url](net::OriginClient& client, const CancelToken&) { return client.get_json(url); },
                                 [this](net::OriginReply reply) {
                                   pairing_read_ = false;
                                   // A reply that arrives after pairing_ was cleared is dropped.
                                   if (pairing_) pairing_answered(reply);
                                 });
}

void AccountWindow::pairing_answered(const net::OriginReply& reply) {
  // The secret stays out of what the player is shown.
  const std::string shown_url = host_ + "/api/signer/" + net::url_component(pairing_->code);
  // 404 means the code is gone. The state and widgets go back to where start_pairing can run
  // again.
  if (reply.status == 404) {
    stop_pairing();
    pairing_.reset();
    code_->value("");
    show_all({code_label_, code_, copy_, open_page_, code_note_}, false);
    style_button(wallet_, ButtonStyle::plain);
    status("Nobody claimed the code in time. Press again for a fresh one.");
    window_->redraw();
    return;
  }
  // A failed read only updates the status. The timer stays armed, so the next tick tries again.
  if (!reply.ok || !reply.json) {
    const std::string error = reply.answered ? reply.message : "could not reach it — " + reply.message;
    const std::string text = "could not fetch " + shown_url + ": " + error;
    status(text, text);
    return;
  }
  // Any state other than "paired" leaves the timer running, so polling goes on until pairing or a
  // 404.
  if (!reply.json->is_object() || string_member(*reply.json, "state") != "paired") return;
  auto address = string_member(*reply.json, "address");
  // The timer has not been stopped yet, so a paired reply without an address is asked again on the
  // next tick.
  if (!address || address->empty()) {
    status("the origin says paired and names no address");
    return;
  }
  stop_pairing();
  // expires starts at 0 and is replaced only when expires_at is an unsigned number.
  net::Pairing pairing{net::without_trailing_slashes(host_), pairing_->code, pairing_->secret, *address, 0};
  if (const Json* at = member(*reply.json, "expires_at"); at != nullptr && at->is_number_unsigned()) {
    pairing.expires = at->get<std::uint64_t>();
  }
  // Written through a private temporary file: the secret is never readable by anyone else.
  if (auto saved = net::save_pairing(pairing_path_, pairing); !saved) {
    // Clearing pairing_ lets a later press of the wallet button start a fresh pairing.
    pairing_.reset();
    style_button(wallet_, ButtonStyle::plain);
    status("The browser claimed the code, but the pairing could not be written to disk: " + saved.error(),
           saved.error());
    return;
  }
  status("paired with " + *address + " — it approves one message at a time; close the tab to end it", *address);
  // As in the sign-in flow, the report goes through later, so its dialog does not run inside the
  // worker hand-over.
  later([address = *address] {
    report(false, "Paired with " + address +
                      ".\n\nThe launcher will ask that browser to sign, one message at a time. Nothing that can "
                      "sign was written to this machine.");
  });
}

void AccountWindow::sign_website_in() {
  // window_signin_code trims the typed text and drops its dashes, so "ABCD-2345" and "ABCD2345"
  // give the same code.
  auto code = window_signin_code(signin_code_->value());
  if (!code) return report(true, code.error());
  // The signer lock is held only for this look: what follows waits on the network and on the
  // player, and door requests must not wait with it.
  const broker::SignerView view = signer_.view();
  if (!view.usable) return report(true, "the signer is busy");
  if (!view.keystore_exists) {
    return report(true,
                  "No account on this machine — make one first. The pairing is this account proving itself to a "
                  "browser, so there is nothing to pair yet.");
  }
  if (!view.address) return report(true, "the keystore names no address");

  // The signer checks come first, so each press reports them; while a challenge is in flight,
  // further presses stop here.
  if (signin_read_) return;
  signin_read_ = true;
  relabel(signin_, "Asking…");
  // The code is percent-encoded into the path. challenge_answered tests the reply only for a JSON
  // body and its status.
  const std::string url = host_ + "/api/signin/" + net::url_component(*code) + "/challenge";
  workers_.run<net::OriginReply>([url](net::OriginClient& client, const CancelToken&) { return client.get_json(url); },
                                 [this, code = *code](net::OriginReply challenge) {
                                   // The dialogs that follow run their own event loops; none may run
                                   // inside this hand-over.
                                   later([this, code, challenge] { challenge_answered(code, challenge); });
                                 });
}

void AccountWindow::challenge_answered(const std::string& code_text, const net::OriginReply& challenge) {
  // Cleared first, so every return below leaves the button ready for another try.
  signin_read_ = false;
  relabel(signin_, "Sign the browser in…");
  const std::string* code = &code_text;
  // Without a body, the status picks the message: 404 expired or mistyped, 409 already used,
  // another answered refusal, or an origin that was not reached.
  if (!challenge.json) {
    if (challenge.status == 404) {
      return report(true, *code +
                              " is not waiting to sign in — it expired or was mistyped. The browser page shows a "
                              "fresh one.");
    }
    if (challenge.status == 409) return report(true, "That code was already used — a sign-in code works once.");
    if (challenge.answered) return report(true, "the origin refused the code — " + challenge.message);
    return report(true, "could not reach " + host_ + " — " + challenge.message);
  }
  // Looked at again, since the signer may have changed while the challenge was fetched.
  const broker::SignerView view = signer_.view();
  if (!view.usable || !view.address) return report(true, "the signer is busy");

  const std::string domain = vault::signin_domain(host_);
  // The message binds the domain taken from host_, the account's address, the statement, the code
  // and the current time. This exact text is shown in the prompt and later delivered with the
  // signature.
  const std::string message = vault::sign_in_message(domain, *view.address, vault::signin_statement(domain), *code,
                                                     std::chrono::system_clock::now());
  std::optional<vault::Secret> passphrase =
      ask_passphrase("Sign the browser in", "About to sign exactly this, and nothing else:\n\n" + message);
  if (!passphrase) return report(true, "Cancelled — nothing was signed.");

  // A key of its own, decrypted for this one signature and wiped when it goes, whether or not
  // the shared one is unlocked.
  vault::LocalAccount fresh = vault::LocalAccount::open(signer_.keystore_path());
  if (auto unlocked = fresh.unlock(passphrase->view()); !unlocked) return report(true, unlocked.error());
  // The passphrase is dropped as soon as the key is unlocked. The key is locked right after the
  // one signature, before its result is checked.
  passphrase.reset();
  auto signed_message = fresh.sign(message);
  fresh.lock();
  if (!signed_message || signed_message->signature.empty()) return report(true, "the signer returned no signature");

  relabel(signin_, "Sending…");
  // Set again for the delivery, so another press cannot start a second challenge while the proof
  // is sent.
  signin_read_ = true;
  const std::string address = signed_message->address;
  workers_.run<Result<Json>>(
      [host = host_, code = *code, message, signature = signed_message->signature](net::OriginClient& client,
                                                                                   const CancelToken&) {
        return vault::deliver_proof(client, host, code, message, signature);
      },
      [this, code = *code, address](Result<Json> delivered) {
        signin_read_ = false;
        relabel(signin_, "Sign the browser in…");
        // The report goes through later for the same reason as the challenge hand-over in
        // sign_website_in.
        later([delivered, code, address] {
          if (!delivered) return report(true, delivered.error());
          report(false, "Signed in — the browser showing " + code + " now reads as\n" + address +
                            "\n\nNo session was created anywhere: the page holds a proof, and every act\nstill asks "
                            "for its own signature. To also approve that page's signature\nrequests, pair a fresh "
                            "code from a terminal: vey signin <code>");
        });
      });
}

}  // namespace vey::ui
