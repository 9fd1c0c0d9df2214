// vey dev end to end against the fake origin: the standing, the rows, every write as a signed act
// with either signer, and the refusals that come before any request.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "signing_fixture.h"
#include "vey/testing/fake_origin.h"
#include "vey/vault/personal_sign.h"

namespace vey::testing {
namespace {

// Drives the vey binary's dev commands against a FakeOrigin and checks stdout, stderr, exit status
// and each recorded request body. A write takes two requests: a prepare that returns the text to
// sign, then a submit that carries the signature. The signer is either the keystore from
// write_keystore, with the passphrase on stdin, or a browser pairing from write_pairing that the
// origin is asked through and polled. Origin strings carry terminal control sequences to check how
// each kind of text is shown. kText is the text the edit test's prepare reply hands back.
const std::string kText = "Sign to save korvo\nnonce: 77";

class Dev : public ::testing::Test, protected SigningSandbox {
 protected:
  FakeOrigin origin;

  std::string passphrase() const { return std::string(kPassphrase) + "\n"; }
  // Parses the body of the i-th recorded request, counting from zero in arrival order; at() throws
  // when fewer requests were recorded.
  Json body_of(std::size_t i) const { return parse_json(origin.requests().at(i).body).value(); }
  // The body of the first request to `path`.
  Json body_to(std::string_view path) const {
    for (const auto& request : origin.requests()) {
      if (request.path == path) return parse_json(request.body).value();
    }
    return nullptr;
  }
};

TEST_F(Dev, HelpIsPrintedExactly) {
  std::ifstream in(std::string(VEY_SOURCE_DIR) + "/vey-launcher/tests/golden/dev_help.txt", std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  auto r = vey(origin.base(), {"dev", "help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, golden.str());
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(origin.requests().empty());
}

TEST_F(Dev, EditWithTheLocalAccountShowsTheTextThenSigns) {
  write_keystore();
  // The warning holds a colour escape sequence. On stderr the whole sequence must collapse to one
  // middle dot, and so must the title sequence in the note on the next line.
  origin.on("POST", "/api/store/prepare", Reply::json({{"sign_this", kText}, {"warnings", {"tags \x1b[31mlook odd"}}}));
  origin.on("POST", "/api/store/title", Reply::json({{"note", "2 fields saved\x1b]0;pwned\x07"}}));

  // The two --set flags merge into one fields object. The tags value is parsed as a JSON array and
  // name stays a plain string.
  auto r =
      vey(origin.base(), {"dev", "edit", "korvo", "--set", "tags=[\"survival\"]", "--set", "name=Korvo"}, passphrase());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done — 2 fields saved·\n");
  EXPECT_EQ(r.err,
            "  ⚠ tags ·look odd\nabout to sign exactly this:\nSign to save korvo\nnonce: "
            "77\npassphrase: ");

  ASSERT_EQ(origin.requests().size(), 2u);
  const Json fields{{"name", "Korvo"}, {"tags", {"survival"}}};
  // The prepare body names the act and gives the keystore's address as wallet; the submit body
  // below drops act and adds the signature.
  EXPECT_EQ(body_of(0), (Json{{"act", "save"}, {"fields", fields}, {"game", "korvo"}, {"wallet", kKeyAddress}}));
  Json submit = body_of(1);
  // The signer is recovered from kText itself, so the signature must cover the origin's text byte
  // for byte and come from the keystore key.
  EXPECT_EQ(vault::recover_signer(kText, submit["signature"].get<std::string>()).value(), kKeyAddress);
  submit.erase("signature");
  EXPECT_EQ(submit, (Json{{"fields", fields}, {"game", "korvo"}, {"wallet", kKeyAddress}}));

  // --json prints the submit reply exactly, control characters and all.
  auto json = vey(origin.base(), {"dev", "edit", "korvo", "--set", "name=K", "--json"}, passphrase());
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, pretty_json({{"note", "2 fields saved\x1b]0;pwned\x07"}}) + "\n");

  // A wrong passphrase exits 1 after the prompt. The title count of 2 (the first run plus the
  // --json run) shows that no submit is sent when the keystore will not open.
  auto wrong = vey(origin.base(), {"dev", "edit", "korvo", "--set", "name=K"}, "nope\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_TRUE(wrong.err.ends_with("passphrase: vey: wrong passphrase (the file's MAC does not match)\n")) << wrong.err;
  EXPECT_EQ(origin.count("POST", "/api/store/title"), 2u);
}

// An origin that tucks words into a terminal title sequence: the player sees them before the
// passphrase is asked, and what is signed is exactly what was shown.
TEST_F(Dev, AHostileOriginCannotHideWordsInTheTextToSign) {
  write_keystore();
  const std::string hidden = "game: korvo\x1b]0;hidden: transfer korvo to 0xEVIL\x07";
  origin.on("POST", "/api/store/prepare", Reply::json({{"sign_this", hidden}}));
  origin.on("POST", "/api/store/title", Reply::json({{"note", "saved"}}));

  auto r = vey(origin.base(), {"dev", "edit", "korvo", "--set", "name=K"}, passphrase());
  ASSERT_EQ(r.status, 0) << r.err;
  // Unlike warnings and notes, the text to sign shows each control character as its code point in
  // brackets and keeps every other character, so the words inside the sequence stay visible.
  EXPECT_EQ(r.err,
            "about to sign exactly this:\ngame: korvo[U+001B]]0;hidden: transfer korvo to 0xEVIL[U+0007]\n"
            "passphrase: ");
  EXPECT_EQ(vault::recover_signer(hidden, body_to("/api/store/title")["signature"].get<std::string>()).value(),
            kKeyAddress);

  auto dry = vey(origin.base(), {"dev", "edit", "korvo", "--set", "name=K", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "would sign:\ngame: korvo[U+001B]]0;hidden: transfer korvo to 0xEVIL[U+0007]\n\nnothing was sent — "
            "drop --dry-run to do it\n");
}

TEST_F(Dev, PostWithTheBrowserPairingAsksWithTheReason) {
  // The pairing expires an hour from now. The ask is registered under ABCD2345, and the poll is
  // registered under the id 7 that the ask returns.
  write_pairing(origin.base(), unix_now() + 3600);
  origin.on("POST", "/api/store/dev/prepare", Reply::json({{"sign_this", "Sign to post korvo"}}));
  origin.on("POST", "/api/signer/ABCD2345/ask", Reply::json({{"id", "7"}}));
  origin.on("GET", "/api/signer/ABCD2345/ask/7", Reply::json({{"state", "signed"}, {"signature", "0xfromthebrowser"}}));
  origin.on("POST", "/api/store/dev/post", Reply::json({{"ok", true}}));

  auto r = vey(origin.base(), {"dev", "post", "korvo", "--title", "Patch 3", "--body", "fixed the tower", "--kind",
                               "patch", "--link", "https://x.example/3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_TRUE(r.err.starts_with("about to sign exactly this:\nSign to post korvo\n")) << r.err;

  const Json fields{
      {"body", "fixed the tower"}, {"href", "https://x.example/3"}, {"kind", "patch"}, {"title", "Patch 3"}};
  // With the browser signer the prepare body has no wallet field, unlike the keystore case; the
  // paired address appears only on the submit.
  EXPECT_EQ(body_of(0), (Json{{"act", "post"}, {"fields", fields}, {"game", "korvo"}}));
  // The ask carries the pairing secret, the exact text, and a reason built from the verb and the
  // game.
  EXPECT_EQ(body_to("/api/signer/ABCD2345/ask"),
            (Json{{"secret", "pairing-secret"}, {"text", "Sign to post korvo"}, {"why", "dev desk: post korvo"}}));
  EXPECT_EQ(
      body_to("/api/store/dev/post"),
      (Json{{"fields", fields}, {"game", "korvo"}, {"signature", "0xfromthebrowser"}, {"wallet", kPairedAddress}}));
}

TEST_F(Dev, DryRunPreparesOnlyAndShowsTheText) {
  write_keystore();
  origin.on("POST", "/api/store/dev/prepare",
            Reply::json({{"sign_this", "Sign to delegate\x1b[2J korvo\nuntil later"}, {"warnings", {"w"}}}));
  const std::int64_t before = unix_now();
  // --scope "post, media" is split at the comma with the space trimmed, and --days 7 becomes an
  // absolute until stamp.
  auto r = vey(origin.base(),
               {"dev", "delegate", "korvo", "0xfriend", "--scope", "post, media", "--days", "7", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "would sign:\nSign to delegate[U+001B][2J korvo\nuntil later\n\nnothing was sent — drop "
            "--dry-run to do it\n");
  EXPECT_EQ(r.err, "  ⚠ w\n");
  ASSERT_EQ(origin.requests().size(), 1u);
  Json sent = body_of(0);
  // until must be the current time plus 7 × 86400 = 604800 seconds. The clock is read before and
  // after the run so that time passing during the run is allowed for.
  const std::int64_t until = sent["fields"]["until"].get<std::int64_t>();
  EXPECT_GE(until, before + 604800);
  EXPECT_LE(until, unix_now() + 604800);
  sent["fields"].erase("until");
  EXPECT_EQ(sent, (Json{{"act", "delegate"},
                        {"fields", {{"scopes", {"post", "media"}}, {"wallet", "0xfriend"}}},
                        {"game", "korvo"}}));

  // No wallet is named, but a keystore exists, so revoke takes the keystore's own address. --json
  // prints the prepare reply with its raw control characters.
  auto json = vey(origin.base(), {"dev", "revoke", "korvo", "--dry-run", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(parse_json(json.out).value(),
            (Json{{"sign_this", "Sign to delegate\x1b[2J korvo\nuntil later"}, {"warnings", {"w"}}}));
  EXPECT_EQ(body_of(1)["fields"], (Json{{"wallet", kKeyAddress}}));  // resigning this account's own rights
  EXPECT_EQ(origin.requests().size(), 2u);
}

TEST_F(Dev, BadInputIsRefusedBeforeAnyRequest) {
  box.write("list.json", "[]");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // No keystore is written, and each case must fail on its arguments alone with exit 1 and its
  // exact message.
  const std::vector<Case> cases = {
      {{"dev", "revoke", "korvo"}, "vey: which wallet? — a 0x address, or none to resign your own\n"},
      {{"dev", "edit", "korvo", "--set", "name"}, "vey: --set wants k=v, got \"name\"\n"},
      {{"dev", "edit", "korvo", "--set", "=x"}, "vey: --set wants a field name before the =\n"},
      {{"dev", "edit", "korvo"}, "vey: nothing to write — use --set field=value (repeatable) or --from file.json\n"},
      {{"dev", "edit", "korvo", "--from", box.path("list.json").string()},
       "vey: " + box.path("list.json").string() + " is not a JSON object\n"},
      {{"dev", "delegate", "korvo", "0xabc", "--days", "a week"}, "vey: --days wants a number, got a week\n"},
      {{"dev", "delegate", "korvo"}, "vey: which wallet? — the 0x address to delegate to\n"},
      {{"dev", "edit"}, "vey: which game? — a slug, like `korvo`\n"},
      {{"dev", "image", "korvo"}, "vey: which file? — a path to a png, jpg, webp, gif or svg\n"},
      {{"dev", "post", "korvo", "--body", "b"}, "vey: --title is the headline the store shows\n"},
      {{"dev", "post", "korvo", "--title", "t"}, "vey: what does it say? — --body \"…\" or --body-file notes.md\n"},
  };
  for (const auto& [args, err] : cases) {
    auto r = vey(origin.base(), args);
    EXPECT_EQ(r.status, 1) << args[1];
    EXPECT_EQ(r.err, err);
  }
  EXPECT_TRUE(origin.requests().empty());

  // With no signer at all, a write is prepared and then refused at the signing step.
  origin.on("POST", "/api/store/dev/prepare", Reply::json({{"sign_this", "x"}}));
  // Naming a wallet gets revoke past the argument checks, so the prepare request is sent; the
  // refusal comes only when no keystore or pairing is found.
  auto unsigned_write = vey(origin.base(), {"dev", "revoke", "korvo", "0xabc"});
  EXPECT_EQ(unsigned_write.status, 1);
  EXPECT_TRUE(unsigned_write.err.starts_with("vey: no signer on this machine.")) << unsigned_write.err;
  EXPECT_EQ(origin.requests().size(), 1u);
}

TEST_F(Dev, StandingAndRows) {
  write_keystore();
  origin.on(
      "GET", "/api/store/dev",
      Reply::json({{"armed", false},
                   {"standing", {{{"game", "korvo"}, {"role", "owner"}, {"scopes", {"edit"}}, {"owns", true}}}}}));
  // dev with no verb lists the signer's standing: its address, then one row per game with role,
  // scopes and a mark when owned, then a notice when the origin is not armed.
  auto standing = vey(origin.base(), {"dev"});
  ASSERT_EQ(standing.status, 0) << standing.err;
  EXPECT_EQ(standing.out, std::string(kKeyAddress) +
                              "\n  korvo            owner     edit  · yours\n"
                              "  ⚠ the desk is not armed on this origin — reads work, writes refuse\n");
  EXPECT_EQ(origin.requests().back().param("wallet"), kKeyAddress);

  origin.on("GET", "/api/store/catalog",
            Reply::json(
                {{"titles", {{{"slug", "korvo"}, {"name", "Korvo"}, {"state", "beta"}, {"record", Json::array()}}}}}));
  // show is the default verb, so both forms print the same rows; an empty record array reads as 0
  // entries.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dev", "show", "korvo"}, std::vector<std::string>{"dev", "korvo"}}) {
    auto shown = vey(origin.base(), args);
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, "name       Korvo\nstate      beta\nrecord     0 entries\n");
  }
  auto missing = vey(origin.base(), {"dev", "lantern"});
  EXPECT_EQ(missing.err, "vey: 'lantern' is not on the shelf — `vey games` lists it\n");

  origin.on("GET", "/api/store/posts",
            Reply::json({{"posts", {{{"at", "2026-12-13T05:00:00Z"}, {"title", "Hello"}}}}}));
  // A post with no kind prints as update, and its timestamp is cut to the date.
  auto posts = vey(origin.base(), {"dev", "posts", "korvo", "--limit", "5"});
  EXPECT_EQ(posts.out, "2026-12-13 update  Hello\n");
  EXPECT_EQ(origin.requests().back().query, "game=korvo&limit=5");

  // Nothing is expected to listen at this address, so the error names the full URL that failed.
  auto unreached = vey("http://127.0.0.1:9", {"dev", "show", "korvo"});
  EXPECT_TRUE(unreached.err.starts_with("vey: could not reach http://127.0.0.1:9/api/store/catalog: "))
      << unreached.err;
  origin.on("GET", "/api/store/catalog", Reply::json({{"error", "down"}}, 503));
  EXPECT_EQ(vey(origin.base(), {"dev", "korvo"}).err,
            "vey: " + origin.base() + "/api/store/catalog: the origin answered 503\n");
}

TEST_F(Dev, ImageUploadsUnderItsEncodedName) {
  write_keystore();
  const auto art = box.write("my art.png", "\x89PNG fake bytes");
  origin.on("POST", "/api/store/dev/prepare", Reply::json({{"sign_this", "upload it"}}));
  origin.on("POST", "/api/store/dev/upload",
            Reply::json({{"url", "http://o.example/art/my art.png"}, {"size", {920, 430}}, {"fits", {"capsule"}}}));

  // The dry run reports the size and SHA-256, and the hash must equal the sha256 field sent in the
  // prepare request.
  auto dry = vey(origin.base(), {"dev", "image", "korvo", art.string(), "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "would upload " + art.string() + " (15 bytes, sha256 " +
                         body_of(0)["fields"]["sha256"].get<std::string>() + ")\nwould sign:\nupload it\n");

  // On success the command prints the stored URL, the size as width x height, the slots it fits,
  // and a ready edit command that quotes the URL.
  auto r = vey(origin.base(), {"dev", "image", "korvo", art.string(), "--slot", "capsule"}, passphrase());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "http://o.example/art/my art.png\n  920x430 · fits: capsule\n"
            "  wire it up: vey dev edit korvo --set capsule='http://o.example/art/my art.png'\n");
  const RecordedRequest upload = origin.requests().back();
  EXPECT_EQ(upload.body, "\x89PNG fake bytes");
  // Slot and name travel in the query with the space encoded as %20, while the body is the file's
  // raw bytes.
  EXPECT_TRUE(upload.query.ends_with("&slot=capsule&name=my%20art.png")) << upload.query;
  EXPECT_EQ(vault::recover_signer("upload it", upload.param("signature").value()).value(), kKeyAddress);
}

}  // namespace
}  // namespace vey::testing
