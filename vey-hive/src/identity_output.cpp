// How `vey who` chooses its handle and shows the identity it found.
#include "vey/core/terminal_text.h"
#include "vey/core/text.h"
#include "vey/hive/identity.h"

namespace vey::hive {

// A handle given as a word wins over --wallet, which wins over a non-empty VEY_WALLET. A word that
// is only blanks is still chosen and then fails as "no handle given"; it does not fall back. The
// length limit counts bytes after trimming.
Result<std::string> choose_handle(const std::optional<std::string>& word, const std::optional<std::string>& wallet_flag,
                                  const Environment& env) {
  std::optional<std::string> chosen = word ? word : wallet_flag ? wallet_flag : env.get_non_empty("VEY_WALLET");
  if (!chosen) return fail("no handle, and no wallet is set — pass one, use --wallet, or set VEY_WALLET");
  std::string_view handle = trim(*chosen);
  if (handle.empty()) return fail("no handle given");
  if (handle.size() > kMaxHandleBytes) return fail("that handle is too long to be one");
  return std::string(handle);
}

std::string identity_text(const Identity& id) {
  // The register's values are someone else's words: a display name holding cursor movements could
  // otherwise overwrite the line that says nobody checked it.
  std::string out = "name    " + sanitize_line(id.name) + "\n";
  // The label is fixed text from name_kind_label, so it is not sanitised.
  out += "        " + std::string(name_kind_label(id.name_kind)) + "\n";
  out += "face    " + sanitize_line(id.face) + "\n";
  // Rows print in this fixed order, and only for values that are present.
  const std::pair<std::string_view, const std::optional<std::string>*> rows[] = {
      {"wallet", &id.wallet}, {"npub", &id.npub}, {"vow", &id.vow_id}, {"nip05", &id.nip05}};
  for (const auto& [label, value] : rows) {
    if (*value) out += pad_right(label, 7) + " " + sanitize_line(**value) + "\n";
  }
  // Two or more vows mean the shown name is just the one the register picked.
  if (id.vows >= 2) {
    const std::string vows = std::to_string(id.vows);
    out += "\n⚠ This wallet swore " + vows + " vows, so it answers to " + vows + " names. The\n";
    out +=
        "account is the WALLET — reputation and the house hang off the address,\n"
        "not off any one vow — but the wallet has no name or face of its own\n"
        "yet, so the one above is whichever vow the register picked.\n";
  }
  if (id.bare) {
    out +=
        "\nNothing is sworn to this address yet. It still has a name and a\n"
        "face — the register derives both — and no account exists to require.\n";
  }
  if (id.name_kind == NameKind::Declared) {
    out +=
        "\nThis name is self-declared. It is wallet-signed, so it is THEIRS,\n"
        "but nobody checked that it is true. A sworn name lives on the\n"
        "register and cannot be set by asserting it.\n";
  }
  return out;
}

// Absent optional values appear as null rather than being left out. "ambiguous" and "sworn" are
// derived here, from vows >= 2 and from the name kind.
Json identity_json(const Identity& id) {
  auto text_or_null = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); };
  return Json{{"ambiguous", id.vows >= 2},
              {"bare", id.bare},
              {"face", id.face},
              {"name", id.name},
              {"name_kind", name_kind_json(id.name_kind)},
              {"nip05", text_or_null(id.nip05)},
              {"npub", text_or_null(id.npub)},
              {"sworn", id.name_kind == NameKind::Sworn},
              {"vow_id", text_or_null(id.vow_id)},
              {"vows", id.vows},
              {"wallet", text_or_null(id.wallet)}};
}

}  // namespace vey::hive
