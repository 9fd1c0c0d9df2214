// The Account window: the address the launcher watches, making or importing an account, and the
// frames the pairing and the website sign-in draw into.

#include "vey/core/random.h"
#include "vey/core/terminal_text.h"
#include "vey/core/text.h"
#include "vey/net/pairing.h"
#include "vey/ui/account_text.h"
#include "vey/ui/account_windows.h"
#include "vey/ui/app.h"
#include "vey/ui/kit.h"
#include "vey/ui/kit_layout.h"
#include "vey/vault/keystore.h"
#include "vey/vault/secret.h"

// The toolkit last: its X headers define Status as a macro.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>

namespace vey::ui {

namespace {

constexpr int kWidth = 580;

// Sets the colour before the text, so a line that changes role (for example from "no address set"
// to the address) is drawn in its new colour.
void set_text(Fl_Box* box, std::string_view text, Fl_Color color) {
  box->labelcolor(color);
  set_data_text(box, text);
}

}  // namespace

// Builds every widget once. Only the action group between y 102 and 220 is later torn down and
// rebuilt by build_actions; the address box, the hidden pairing area and the status lines keep
// their pointers for the window's life.
AccountWindow::AccountWindow(std::string host, Workers& workers, broker::SignerState& signer,
                             std::filesystem::path pairing_path, SigningWindow& signing)
    : host_(std::move(host)),
      workers_(workers),
      signer_(signer),
      pairing_path_(std::move(pairing_path)),
      signing_(signing) {
  const int w = kWidth, h = 400;
  // This snapshot is read once, here: has_address picks the first address lines and action
  // buttons. Within this file, later changes reach the window only through adopt.
  const broker::SignerView view = signer_.view();
  const bool has_address = view.address.has_value();
  window_ = new Fl_Double_Window(180, 180, w, h);
  window_->label("vey — account");
  window_->color(kBackground);
  heading("account");
  auto* frame = new Fl_Box(16, 38, w - 32, 62);
  frame->box(FL_BORDER_FRAME);
  frame->color(kMuted);
  box_lines_[0] = data_label(24, 42, w - 48, 16, "", kSecondary, 12);
  // The middle line is 70 pixels narrower than the other two, leaving room for the Copy button at
  // its right end (x = 580 - 24 - 60 = 496, width 60).
  box_lines_[1] = data_label(24, 59, w - 48 - 70, 20, "", kValue, 14);
  box_lines_[2] = data_label(24, 80, w - 48, 16, "", kMuted, 12);
  copy_address_ = make_button(w - 24 - 60, 59, 60, 20, "Copy");
  copy_address_->labelsize(11);
  // Reads the address again at press time instead of capturing the one shown when the window was
  // built, so after adopt the button copies the new account. With no address the press does
  // nothing.
  on_press(copy_address_, [this] {
    if (auto address = signer_.view().address) copy_to_clipboard(*address, copy_address_);
  });
  if (has_address) {
    set_text(box_lines_[0], "the launcher is watching", kSecondary);
    set_text(box_lines_[1], *view.address, kValue);
    set_text(box_lines_[2], "on " + host_, kMuted);
  } else {
    set_text(box_lines_[0], "no address set", kSecondary);
    set_text(box_lines_[1], "a normal state — games play anonymously and say so", kValue);
    // With no address there is nothing to copy; adopt shows the button again once an account
    // exists.
    copy_address_->hide();
  }
  build_actions(has_address);

  // The pairing area: shown once a pairing starts.
  window_->begin();
  // build_actions closed the window with end(), so the window_->begin() above is what makes these
  // pairing widgets its children.
  code_label_ =
      plain_label(16, 222, w - 32, 14, "your code — copy it, then type or paste it on the page:", kSecondary, 11);
  code_ = new Fl_Output(16, 238, 120, 26);
  code_->textsize(14);
  code_->textfont(FL_COURIER_BOLD);
  copy_ = make_button(144, 238, 70, 26, "Copy");
  open_page_ = make_button(222, 238, 180, 26, "Open the pairing page");
  code_note_ = plain_label(16, 266, w - 32, 14, "nobody legitimate will ever send you a code", kMuted, 11);
  for (Fl_Widget* part :
       {static_cast<Fl_Widget*>(code_label_), static_cast<Fl_Widget*>(code_), static_cast<Fl_Widget*>(copy_),
        static_cast<Fl_Widget*>(open_page_), static_cast<Fl_Widget*>(code_note_)}) {
    part->hide();
  }
  on_press(copy_, [this] { copy_to_clipboard(code_->value(), copy_); });
  // The page is the host plus "/pair.html". When no browser opens, the status line names the
  // reason and the copyable field carries the URL, so the player can paste it themselves.
  on_press(open_page_, [this] {
    const std::string url = host_ + "/pair.html";
    if (auto opened = open_url(url); !opened) {
      status("Could not open a browser (" + opened.error() + "). Go to this page yourself:", url);
    }
  });
  // Two lines of status, and under them what can be copied from it.
  status_ = new Fl_Box(16, 281, w - 32, 26);
  status_->labelsize(11);
  status_->labelcolor(kValue);
  // Wrapping and clipping keep a long status inside its 26-pixel box, which ends exactly where the
  // copyable field starts at y 307.
  status_->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
  // The field's width is the window minus both margins, the 70-pixel Copy button and an 8-pixel
  // gap: 580 - 32 - 70 - 8 = 470.
  copyable_ = new Fl_Output(16, 307, w - 32 - 70 - 8, 21);
  copyable_->textsize(11);
  copyable_->color(kListBox);
  copyable_->textcolor(kValue);
  copyable_->box(FL_THIN_DOWN_BOX);
  copy_copyable_ = make_button(w - 16 - 70, 307, 70, 21, "Copy");
  copy_copyable_->labelsize(11);
  on_press(copy_copyable_, [this] { copy_to_clipboard(copyable_->value(), copy_copyable_); });
  // Both start hidden; status() shows them only when it receives copyable text that is still
  // non-empty after cleaning.
  copyable_->hide();
  copy_copyable_->hide();

  // plain_lines returns the y where the next line belongs, so the warning follows the four lines
  // however they were laid out.
  const int y = plain_lines(
      16, 330, w - 32, 13, 13,
      {"vey never sees a key.", "An account made here is generated on this machine and transmitted nowhere.",
       "An address is a claim, not a login — anything that matters asks for a signature.",
       "Delete this program and you still own everything you bought."},
      kMuted, 11);
  plain_label(16, y, w - 32, 13, "The keystore is the only copy of your key. Back it up; no passphrase can be reset.",
              kWarning, 11);
  window_->end();
}

// Replaces the action group with the buttons for the current state. With an address it shows
// sign-in and the browser wallet; without one it shows make, import and the browser wallet. It is
// called from the constructor and again from adopt.
void AccountWindow::build_actions(bool has_address) {
  const int w = kWidth;
  if (actions_ != nullptr) {
    // This runs inside a press of one of the old buttons: the toolkit deletes them once it is done.
    window_->remove(actions_);
    Fl::delete_widget(actions_);
  }
  // Every action pointer is cleared first, so a pointer that this state's branch never sets is
  // null instead of pointing into the deleted group. With an address, make_ and import_ stay null;
  // without one, signin_ and signin_code_ stay null.
  make_ = import_ = wallet_ = signin_ = nullptr;
  signin_code_ = nullptr;
  // Makes the window current again, so the new group is created inside it even after an earlier
  // end() closed it.
  window_->begin();
  actions_ = new Fl_Group(0, 102, w, 118);
  if (has_address) {
    plain_label(16, 106, w - 32, 18, "unlock it in Signing when a game asks for a signature", kSecondary, 12);
    plain_label(16, 128, w - 32, 16, "sign a website in — type the code the page shows:", kSecondary, 12);
    signin_code_ = new Fl_Input(16, 146, 150, 26);
    signin_code_->textsize(13);
    signin_ = make_button(176, 146, 180, 26, "Sign the browser in…");
    plain_label(16, 174, w - 32, 16, "type it yourself, off your own screen — nobody legitimate sends you a code",
                kMuted, 11);
    plain_label(16, 196, 310, 18, "or sign with the wallet in your browser instead:", kSecondary, 12);
    wallet_ = make_button(330, 192, 190, 26, "Use my browser wallet…");
    on_press(signin_, [this] { sign_website_in(); });
  } else {
    make_ = make_button(16, 110, 160, 30, "Make an account…");
    import_ = make_button(186, 110, 140, 30, "Import a key…");
    wallet_ = make_button(336, 110, 190, 30, "Use my browser wallet…");
    plain_label(16, 146, w - 32, 18, "the browser wallet keeps its key — this machine stores nothing that can sign",
                kSecondary, 12);
    on_press(make_, [this] { make_account(); });
    on_press(import_, [this] { import_key(); });
  }
  // Both branches create the wallet button, and it always starts a pairing. While a pairing is
  // running, it is styled inactive.
  on_press(wallet_, [this] { start_pairing(); });
  if (pairing_) style_button(wallet_, ButtonStyle::inactive);
  actions_->end();
  window_->end();
  // Redraws the whole window, so the area the old buttons covered is repainted with the new group.
  window_->redraw();
}

// Stops any running pairing first, then deletes the window, and with it every child widget.
AccountWindow::~AccountWindow() {
  stop_pairing();
  delete window_;
}

// Sets the status text and an optional line to copy. The status may span lines, while the copyable
// part is cleaned to a single line. If that line is empty after cleaning, the field and its button
// are hidden. The button label goes back to "Copy" for each new value.
void AccountWindow::status(std::string_view text, std::string_view copyable) {
  // copy_label gives the box its own copy, because the temporary string ends with this statement.
  status_->copy_label(escape_symbols(sanitize_lines(text)).c_str());
  status_->redraw();
  const std::string clean = sanitize_line(copyable);
  copyable_->value(clean.c_str());
  relabel(copy_copyable_, "Copy");
  for (Fl_Widget* part : {static_cast<Fl_Widget*>(copyable_), static_cast<Fl_Widget*>(copy_copyable_)}) {
    clean.empty() ? part->hide() : part->show();
  }
  window_->redraw();
  // Flushing repaints now, so the message appears even if the caller keeps working before
  // returning to the event loop. A window that is not shown is not flushed.
  if (window_->shown()) Fl::flush();
}

// Asks for the passphrase first, so a cancelled dialog draws no key. It then draws 32 random
// bytes, builds the key, wipes the bytes and hands the key to adopt.
void AccountWindow::make_account() {
  std::optional<vault::Secret> passphrase = choose_passphrase("A new account", "Choose a passphrase for it:");
  if (!passphrase) return;
  auto drawn = random_bytes(32);
  if (!drawn) {
    report(true, "no OS entropy: " + drawn.error());
    return;
  }
  auto key = vault::PrivateKey::from_bytes(*drawn);
  // The bytes are wiped whether or not from_bytes accepted them.
  vault::wipe(*drawn);
  // from_bytes can refuse the drawn bytes; the error is then reported, and no keystore is written.
  if (!key) {
    report(true, "the drawn bytes are not a valid key: " + key.error());
    return;
  }
  adopt(*key, *passphrase);
}

// Parses and validates the typed key before asking for a passphrase, so a mistyped key is refused
// without a second dialog. The key is typed through ask_passphrase and so arrives as a Secret.
void AccountWindow::import_key() {
  std::optional<vault::Secret> typed = ask_passphrase("Import a key", "The private key to adopt — 64 hex characters:");
  if (!typed) return;
  auto bytes = typed_private_key(typed->view());
  // The typed secret is dropped as soon as its bytes are parsed, before any error dialog runs.
  typed.reset();
  if (!bytes) {
    report(true, bytes.error());
    return;
  }
  auto key = vault::PrivateKey::from_bytes(*bytes);
  vault::wipe(*bytes);
  if (!key) {
    report(true, "That is not a secp256k1 private key: " + key.error() + " — nothing was written.");
    return;
  }
  std::optional<vault::Secret> passphrase =
      choose_passphrase("Import a key", "Choose a passphrase to encrypt it with:");
  if (!passphrase) return;
  adopt(*key, *passphrase);
}

// Writes the keystore, hands it to the signer locked, then updates everything that shows the
// account: the address box, the action buttons, the Signing window and the account_made callback.
// A failed write is reported and leaves the window as it was.
void AccountWindow::adopt(const vault::PrivateKey& key, const vault::Secret& passphrase) {
  const std::filesystem::path path = signer_.keystore_path();
  // The writer creates the file 0600 with O_EXCL and refuses one that exists.
  auto made = vault::create_keystore(path, passphrase.view(), key);
  if (!made) {
    report(true, made.error());
    return;
  }
  // Made locked: the key unlocks in Signing or on the lock screen, like any other.
  made->lock();
  // Cleared together with the lock, so the adopted keystore carries no use time from its creation.
  made->touched_at.reset();
  // The address is copied out before the move below, because made is not read again after the
  // signer takes it. value_or gives an empty line when the keystore reports no address.
  const std::string address = made->address.value_or("");
  signer_.adopt(std::move(*made));
  set_text(box_lines_[0], "the launcher is watching", kSecondary);
  set_text(box_lines_[1], address, kValue);
  set_text(box_lines_[2], "made on this machine, and transmitted nowhere", kMuted);
  copy_address_->show();
  // What a window shows about the account changes at once: no restart is needed.
  build_actions(true);
  signing_.refresh();
  // account_made may be empty; vey_gui's main sets it to tell the shell that an account now
  // exists.
  if (account_made) account_made();
  // Pushes the new address and buttons to the screen before the report is shown.
  Fl::flush();
  report(false, "Account created.\n\n" + address + "\n\nThe keystore is the only copy of this key:\n" + path.string() +
                    "\n\nBack it up. The passphrase cannot be reset — nobody else has it,\nincluding vey.\n\n"
                    "Signing can unlock it now; no restart is needed.");
}

}  // namespace vey::ui
