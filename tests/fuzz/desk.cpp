// The desk's replies from the origin, as the desk shows them: the done note, the standing, a
// title's row, its posts and an upload. Nothing the origin wrote brings a control character to the
// terminal (only the desk's own line feeds), and the URL an upload suggests pasting into a shell
// reads back, as a POSIX shell would read it, as the one word it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dev_act.h"
#include "dev_fields.h"
#include "dev_views.h"
#include "fuzz_input.h"

namespace {

using vey::fuzz::check;

void check_shown(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    check(c == '\n' || (c >= 0x20 && c != 0x7f));
    // C1 controls as UTF-8.
    check(!(c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80));
  }
}

// The words a POSIX shell reads from single-quoted parts and backslash escapes.
std::optional<std::string> shell_word(std::string_view quoted) {
  std::string word;
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    if (quoted[i] == '\'') {
      const std::size_t close = quoted.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word += quoted.substr(i + 1, close - i - 1);
      i = close;
    } else if (quoted[i] == '\\' && i + 1 < quoted.size()) {
      word += quoted[++i];
    } else {
      return std::nullopt;  // anything else outside quotes could end the word or expand
    }
  }
  return word;
}

const char* const kTemplate =
    R"({"note":"saved","armed":true,"why_not":"none",)"
    R"("standing":[{"game":"korvo","role":"owner","scopes":["edit","post"],"owns":true}],)"
    R"("titles":[{"slug":"korvo","name":"Korvo","kind":"game","band":"a","state":"live","blurb":"b",)"
    R"("capsule":"https://cdn.example/c.png","hero":null,"play_url":"https://korvo.example","record":[1,2]}],)"
    R"("posts":[{"at":"2026-01-02T03:04:05Z","kind":"update","title":"Patch 2"}],)"
    R"("url":"https://cdn.example/art/c.png","size":[460,215],"fits":["capsule","hero"]})";

const std::vector<std::vector<std::string>> kPlaces = {
    {"note"},
    {"armed"},
    {"why_not"},
    {"standing"},
    {"standing", "0", "game"},
    {"standing", "0", "scopes"},
    {"titles", "0"},
    {"titles", "0", "name"},
    {"titles", "0", "blurb"},
    {"titles", "0", "record"},
    {"posts"},
    {"posts", "0", "at"},
    {"posts", "0", "title"},
    {"url"},
    {"size"},
    {"fits"},
};

void read_reply(const vey::Json& reply) {
  using namespace vey::launcher::desk;
  check_shown(done_text(reply));
  check_shown(standing_text(std::nullopt, reply));
  check_shown(standing_text("0x52908400098527886E0F7030069857D2E4169EE7", reply));
  if (auto title = find_title(reply, "korvo")) check_shown(row_text(*title));
  check_shown(posts_text(reply, "korvo"));
  const std::string upload = upload_text(reply, "korvo");
  check_shown(upload);
  const std::string marker = "\n  wire it up: vey dev edit korvo --set capsule=";
  const std::size_t at = upload.rfind(marker);
  check(at != std::string::npos);
  const std::string quoted = upload.substr(at + marker.size(), upload.size() - at - marker.size() - 1);
  const auto word = shell_word(quoted);
  check(word && *word == vey::sanitize_line(vey::string_member(reply, "url").value_or("")));

  // The same body as a refusal: its message is one cleaned line.
  vey::net::OriginReply refused;
  refused.json = reply;
  refused.answered = true;
  refused.status = 403;
  refused.message = "forbidden";
  if (auto checked = check_reply(refused, "edit"); !checked) vey::fuzz::print(checked.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vey::fuzz::read_plain_and_spliced(vey::fuzz::bytes_of(data, size), kTemplate, kPlaces, read_reply);
  return 0;
}
