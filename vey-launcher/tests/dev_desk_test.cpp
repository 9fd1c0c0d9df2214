// The desk's pieces without a process: fields from flags, the text forms, and the signed act
// against a fake origin.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "dev_act.h"
#include "dev_fields.h"
#include "dev_views.h"
#include "vey/launcher/args.h"
#include "vey/net/origin_client.h"
#include "vey/testing/fake_origin.h"
#include "vey/testing/sandbox.h"
#include "vey/vault/personal_sign.h"
#include "vey/vault/private_key.h"
#include "vey/vault/sha256.h"

namespace vey::launcher::desk {
namespace {

using testing::FakeOrigin;
using testing::Reply;
using testing::Sandbox;

// The stream is opened in binary mode so line endings are compared as stored; the golden file
// lives under the VEY_LAUNCHER_TESTS directory.
TEST(DeskHelp, MatchesTheGoldenFileByteForByte) {
  std::ifstream in(std::string(VEY_LAUNCHER_TESTS) + "/golden/dev_help.txt", std::ios::binary);
  ASSERT_TRUE(in);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(desk_help_text(), golden.str());
}

TEST(DeskFields, EverySetReachesTheDeskInOrder) {
  // Both "--set a=1" and "--set=b=2" count. values keeps every occurrence in order, while value
  // returns only the last. Flag arguments do not become positionals.
  const std::vector<std::string> args{"dev", "--set", "a=1", "edit", "--set=b=2", "korvo", "--set", "a=3"};
  auto parsed = parse_args(args);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->values("--set"), (std::vector<std::string>{"a=1", "b=2", "a=3"}));
  EXPECT_EQ(parsed->value("--set"), "a=3");
  EXPECT_EQ(parsed->positionals, (std::vector<std::string>{"edit", "korvo"}));
  EXPECT_TRUE(parsed->values("--from").empty());
}

TEST(DeskFields, EditTakesTheFileThenEverySetInOrder) {
  Sandbox box;
  const auto from = box.write("f.json", R"({"name":"Old","blurb":"kept"})");
  // The file's fields come first and then each --set in order, so name goes from "Old" to "Korvo"
  // to "New". A value that parses as JSON keeps its type (band=3, the tags array); anything else,
  // such as "in build", stays a string. Only the first "=" splits, so "eq=a=b" gives "a=b", and
  // "empty=" gives "".
  auto fields = edit_fields(
      from, {"tags=[\"survival\"]", "name=Korvo", "band=3", "state=in build", "name=New", "empty=", "eq=a=b"});
  ASSERT_TRUE(fields) << fields.error();
  EXPECT_EQ(*fields, (Json{{"band", 3},
                           {"blurb", "kept"},
                           {"empty", ""},
                           {"eq", "a=b"},
                           {"name", "New"},
                           {"state", "in build"},
                           {"tags", {"survival"}}}));

  box.write("list.json", "[1]");
  box.write("broken.json", "{");
  struct Case {
    std::optional<std::filesystem::path> from;
    std::vector<std::string> sets;
    std::string error;
  };
  // Each error case produces its exact message: a --set without "=", an empty field name, no input
  // at all, a file holding a non-object, and a missing file, which shows the system's error text.
  const std::vector<Case> cases = {
      {std::nullopt, {"novalue"}, "--set wants k=v, got \"novalue\""},
      {std::nullopt, {"=x"}, "--set wants a field name before the ="},
      {std::nullopt, {}, "nothing to write — use --set field=value (repeatable) or --from file.json"},
      {box.path("list.json"), {}, box.path("list.json").string() + " is not a JSON object"},
      {box.path("absent.json"), {}, box.path("absent.json").string() + ": No such file or directory"},
  };
  for (const auto& [file, sets, error] : cases) {
    auto refused = edit_fields(file, sets);
    ASSERT_FALSE(refused) << error;
    EXPECT_EQ(refused.error(), error);
  }
  // Only the prefix is checked, because the rest is the JSON parser's own message.
  auto broken = edit_fields(box.path("broken.json"), {});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with(box.path("broken.json").string() + ": ")) << broken.error();
}

TEST(DeskFields, PostAndDelegate) {
  Sandbox box;
  const auto notes = box.write("notes.md", "line one\nline two\n");
  // The notes file's contents become "body" verbatim, trailing newline included; fields given as
  // nullopt are left out of the object.
  auto post = post_fields({"Patch 2", std::nullopt, notes, "patch", std::nullopt, "https://x.example/p"});
  ASSERT_TRUE(post) << post.error();
  EXPECT_EQ(
      *post,
      (Json{
          {"body", "line one\nline two\n"}, {"href", "https://x.example/p"}, {"kind", "patch"}, {"title", "Patch 2"}}));

  struct Case {
    PostOptions options;
    std::string error;
  };
  // Each case trips one rule: both --body and --body-file given, neither given, or a missing
  // title.
  const std::vector<Case> cases = {
      {{"T", "b", notes, {}, {}, {}}, "--body and --body-file are two answers to one question"},
      {{"T", {}, {}, {}, {}, {}}, "what does it say? — --body \"…\" or --body-file notes.md"},
      {{{}, "b", {}, {}, {}, {}}, "--title is the headline the store shows"},
  };
  for (const auto& [options, error] : cases) EXPECT_EQ(post_fields(options).error(), error);

  // Scopes are split on commas, trimmed, and empty entries dropped: " post, ,media ," becomes
  // ["post","media"]. "until" is now plus days × 86 400, so 1 000 000 + 7 × 86 400 = 1 604 800.
  // With neither scopes nor days, only the wallet is sent.
  auto week = delegate_fields("0xabc", " post, ,media ,", "7", 1'000'000);
  ASSERT_TRUE(week) << week.error();
  EXPECT_EQ(*week, (Json{{"scopes", {"post", "media"}}, {"until", 1'604'800}, {"wallet", "0xabc"}}));
  EXPECT_EQ(*delegate_fields("0xabc", std::nullopt, std::nullopt, 5), (Json{{"wallet", "0xabc"}}));
  // A word, a fraction, an empty string and an 11-digit count are all refused with the same
  // message quoting the input.
  for (const char* days : {"seven", "7.5", "", "99999999999"}) {
    EXPECT_EQ(delegate_fields("0xabc", std::nullopt, days, 5).error(),
              std::string("--days wants a number, got ") + days);
  }
}

TEST(DeskFields, UploadNamesAndShellWords) {
  // A space becomes %20, and "~", "&" and "=" are escaped too. "é" becomes its two UTF-8 bytes,
  // %C3%A9, while "_", "-" and "." pass unchanged.
  EXPECT_EQ(encode_upload_name("my art.png"), "my%20art.png");
  EXPECT_EQ(encode_upload_name("a~b&c=d_é-1.svg"), "a%7Eb%26c%3Dd_%C3%A9-1.svg");
  // The name is the last path component; a path ending in "/" has none, so "art" is used.
  EXPECT_EQ(upload_name_of("/tmp/dir/cap sule.png"), "cap sule.png");
  EXPECT_EQ(upload_name_of("/tmp/dir/"), "art");
  // Single quotes wrap the whole word, so spaces, ";" and "~" lose their shell meaning. An
  // embedded quote becomes '\'' : close the quote, add an escaped quote, reopen.
  EXPECT_EQ(shell_quoted("https://o.example/a b;rm -rf ~"), "'https://o.example/a b;rm -rf ~'");
  EXPECT_EQ(shell_quoted("it's"), "'it'\\''s'");
}

TEST(DeskViews, OriginTextIsCleanedAndLaidOut) {
  // Column widths are fixed. A missing role shows "?", scopes are joined with ",", and owns:true
  // adds "· yours". The escape sequence in a game name is printed as "·", and armed:false adds the
  // warning line.
  const Json standing{{"armed", false},
                      {"standing",
                       {{{"game", "korvo"}, {"role", "owner"}, {"scopes", {"edit", "post"}}, {"owns", true}},
                        {{"game", "lan\x1b[2Jtern"}, {"scopes", Json::array()}}}}};
  EXPECT_EQ(standing_text("0xabc", standing),
            "0xabc\n"
            "  korvo            owner     edit,post  · yours\n"
            "  lan·tern         ?         \n"
            "  ⚠ the desk is not armed on this origin — reads work, writes refuse\n");
  // With no local account, the origin's why_not text follows, indented.
  EXPECT_EQ(standing_text(std::nullopt, Json{{"armed", true}, {"why_not", "name a wallet"}}),
            "no account on this machine — `vey account new` makes one\n  name a wallet\n");
  EXPECT_EQ(standing_text("0xabc", Json{{"armed", true}, {"standing", Json::array()}}),
            "0xabc\n  no standing on any title\n");

  // row_text lists the fields present and skips the null hero. A newline inside a value prints as
  // "·", and "record" shows as a count with singular or plural; a missing record reads as 0
  // entries.
  const Json catalog{
      {"titles",
       {{{"slug", "tidepool"}},
        {{"slug", "korvo"}, {"name", "Korvo"}, {"band", 3}, {"hero", nullptr}, {"blurb", "a\nb"}, {"record", {1}}}}}};
  auto entry = find_title(catalog, "korvo");
  ASSERT_TRUE(entry);
  EXPECT_EQ(row_text(*entry), "name       Korvo\nband       3\nblurb      a·b\nrecord     1 entry\n");
  EXPECT_EQ(row_text(Json{{"record", {1, 2}}}), "record     2 entries\n");
  EXPECT_EQ(row_text(Json::object()), "record     0 entries\n");
  EXPECT_EQ(find_title(catalog, "nope").error(), "'nope' is not on the shelf — `vey games` lists it");

  // Dates are cut to the day, a post without a kind shows "update", and the BEL character in a
  // title prints as "·".
  const Json posts{
      {"posts",
       {{{"at", "2026-12-13T05:00:00Z"}, {"kind", "patch"}, {"title", "Fixed\x07 it"}}, {{"at", "2026-12-01"}}}}};
  EXPECT_EQ(posts_text(posts, "korvo"), "2026-12-13 patch   Fixed· it\n2026-12-01 update  \n");
  EXPECT_EQ(posts_text(Json::object(), "korvo"), "no updates posted for korvo yet\n");

  // The URL is printed as sent, followed by the size as WxH and the fits joined with ", ". The
  // suggested command shell-quotes the URL, so the space in it survives. A reply without a URL
  // gives an empty first line and ''.
  EXPECT_EQ(
      upload_text(
          Json{{"url", "https://o.example/art/1/a b.png"}, {"size", {920, 430}}, {"fits", {"capsule", "media.src"}}},
          "korvo"),
      "https://o.example/art/1/a b.png\n"
      "  920x430 · fits: capsule, media.src\n"
      "  wire it up: vey dev edit korvo --set capsule='https://o.example/art/1/a b.png'\n");
  EXPECT_EQ(upload_text(Json{{"size", {1, 1}}}, "korvo"),
            "\n  1x1 · fits: no declared slot\n  wire it up: vey dev edit korvo --set capsule=''\n");

  // What is about to be signed hides nothing: a title sequence's words stay on screen.
  EXPECT_EQ(dry_run_text("line 1\nline\x1b]0;x\x07 2"),
            "would sign:\nline 1\nline[U+001B]]0;x[U+0007] 2\n\nnothing was sent — drop --dry-run to do it\n");
  // Unlike "·" elsewhere, text to be signed shows each control character as its code point, and
  // real newlines still break lines, so nothing is merged or hidden.
  EXPECT_EQ(signing_preview("a\r\nb"), "about to sign exactly this:\na[U+000D]\nb\n");
  EXPECT_EQ(signing_preview("game: korvo\x1b]0;hidden: transfer korvo to 0xEVIL\x07"),
            "about to sign exactly this:\ngame: korvo[U+001B]]0;hidden: transfer korvo to 0xEVIL[U+0007]\n");
  // The upload preview states the name, byte count and digest exactly as passed, then the escaped
  // text to sign.
  EXPECT_EQ(dry_run_upload_text("a.png", 3, "ab", "x\x1b[2Jy"),
            "would upload a.png (3 bytes, sha256 ab)\nwould sign:\nx[U+001B][2Jy\n");
  // The note is appended only when it is a string; a numeric note leaves a bare "done".
  EXPECT_EQ(done_text(Json{{"note", "saved"}}), "done — saved\n");
  EXPECT_EQ(done_text(Json{{"note", 3}}), "done\n");
}

// A signer with a real key, so a test can check what the origin would recover.
struct TestSigner {
  // A fixed 32-byte key, zero except for the last byte, so the test address is the same on every
  // run.
  static std::string key_bytes() {
    std::string bytes(32, '\0');
    bytes[31] = 7;
    return bytes;
  }

  vault::PrivateKey key = vault::PrivateKey::from_bytes(key_bytes()).value();
  // Every sign request is recorded with its text and reason, so tests can count and inspect them.
  std::vector<std::pair<std::string, std::string>> asked;  // text, reason
  std::vector<std::string> warnings;

  // The first hook collects warnings. The second signs the exact text with personal_sign and
  // answers with the key's own address and the "local" kind.
  ActHooks hooks() {
    return {[this](std::string_view w) { warnings.emplace_back(w); },
            [this](std::string_view text, std::string_view reason) -> Result<vault::SignedMessage> {
              asked.emplace_back(text, reason);
              auto signature = vault::personal_sign(key, text);
              if (!signature) return fail(signature.error());
              return vault::SignedMessage{key.address(), "local", *signature};
            }};
  }
};

// Each test gets a fresh fake origin, client and signer, so routes and recorded requests do not
// carry over.
class SignedAct : public ::testing::Test {
 protected:
  FakeOrigin origin;
  net::OriginClient client;
  TestSigner signer;
};

TEST_F(SignedAct, PreparesSignsAndSubmits) {
  // The prepare reply's warnings mix a string holding an escape sequence with the number 4. Only
  // string warnings reach the hook, unchanged, followed by the submit reply's warnings in order.
  origin.on("POST", "/api/store/dev/prepare",
            Reply::json({{"sign_this", "post to korvo\nnonce 1"}, {"warnings", {"mind the \x1b[31mred", 4}}}));
  origin.on("POST", "/api/store/dev/post", Reply::json({{"note", "posted"}, {"warnings", {"late"}}}));
  const Json fields{{"body", "b"}, {"title", "t"}};
  auto result =
      run_signed_act(client, origin.base(), *act_route("post"), "korvo", fields, std::nullopt, false, signer.hooks());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->reply, (Json{{"note", "posted"}, {"warnings", {"late"}}}));
  EXPECT_EQ(signer.warnings, (std::vector<std::string>{"mind the \x1b[31mred", "late"}));
  ASSERT_EQ(signer.asked.size(), 1u);
  EXPECT_EQ(signer.asked[0], (std::pair<std::string, std::string>{"post to korvo\nnonce 1", "dev desk: post korvo"}));

  const auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The prepare body holds act, fields and game. The submit body adds the wallet and a signature
  // that recovers to the same address over the exact sign_this text.
  EXPECT_EQ(parse_json(requests[0].body).value(), (Json{{"act", "post"}, {"fields", fields}, {"game", "korvo"}}));
  Json submit = parse_json(requests[1].body).value();
  EXPECT_EQ(submit["wallet"], signer.key.address());
  EXPECT_EQ(vault::recover_signer("post to korvo\nnonce 1", submit["signature"].get<std::string>()).value(),
            signer.key.address());
  submit.erase("signature");
  submit.erase("wallet");
  EXPECT_EQ(submit, (Json{{"fields", fields}, {"game", "korvo"}}));
}

TEST_F(SignedAct, DryRunMakesOneRequestAndEditNamesTheWallet) {
  // The edit act is sent as "save" to /api/store/prepare, and a wallet passed in goes into the
  // prepare body. A dry run stops after prepare, so the signer is never asked and no submit is
  // sent.
  origin.on("POST", "/api/store/prepare", Reply::json({{"sign_this", "save korvo"}}));
  auto result = run_signed_act(client, origin.base(), *act_route("edit"), "korvo", Json{{"name", "K"}},
                               std::string("0xW"), true, signer.hooks());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->sign_this, "save korvo");
  EXPECT_TRUE(signer.asked.empty());
  ASSERT_EQ(origin.requests().size(), 1u);
  EXPECT_EQ(parse_json(origin.requests()[0].body).value(),
            (Json{{"act", "save"}, {"fields", {{"name", "K"}}}, {"game", "korvo"}, {"wallet", "0xW"}}));
}

TEST_F(SignedAct, RefusalsAndMissingTextSignNothing) {
  struct Case {
    Reply prepare;
    Reply submit;
    std::string error;
  };
  // The first five cases fail at prepare: a refusal message, printed with its escape as "·"; a
  // bare status; a non-JSON body; and a missing or non-string sign_this. The last one is signed
  // and then refused at submit.
  const std::vector<Case> cases = {
      {Reply::json({{"error", "not yours\x1b[2J"}}, 403), Reply::empty(500), "the edit refused: not yours·"},
      {Reply::empty(502), Reply::empty(500), "the edit refused: the origin answered 502"},
      {Reply::text("<html>"), Reply::empty(500), "the edit refused: the reply is not JSON"},
      {Reply::json({{"warnings", {"w"}}}), Reply::empty(500), "the origin returned no text to sign"},
      {Reply::json({{"sign_this", 5}}), Reply::empty(500), "the origin returned no text to sign"},
      {Reply::json({{"sign_this", "x"}}), Reply::json({{"error", "stale"}}, 409), "the act refused: stale"},
  };
  for (const auto& [prepare, submit, error] : cases) {
    origin.on("POST", "/api/store/dev/prepare", prepare);
    origin.on("POST", "/api/store/dev/revoke", submit);
    auto result = run_signed_act(client, origin.base(), *act_route("revoke"), "korvo", Json{{"wallet", "0x1"}},
                                 std::nullopt, false, signer.hooks());
    ASSERT_FALSE(result) << error;
    EXPECT_EQ(result.error(), error);
  }
  EXPECT_EQ(signer.asked.size(), 1u);  // only the last case reached the signer

  // A signer that answers with an empty signature is caught before submitting. A null warning hook
  // is accepted.
  ActHooks empty{nullptr, [](std::string_view, std::string_view) -> Result<vault::SignedMessage> {
                   return vault::SignedMessage{"0xabc", "browser-paired", ""};
                 }};
  auto unsigned_act = run_signed_act(client, origin.base(), *act_route("revoke"), "korvo", Json{{"wallet", "0x1"}},
                                     std::nullopt, false, empty);
  EXPECT_EQ(unsigned_act.error(), "the signer returned no signature");

  // Nothing listens at this address, so the request fails before any reply; only the prefix is
  // checked because the rest is the network library's message.
  auto unreached = run_signed_act(client, "http://127.0.0.1:9", *act_route("delegate"), "korvo", Json::object(),
                                  std::nullopt, false, signer.hooks());
  ASSERT_FALSE(unreached);
  EXPECT_TRUE(unreached.error().starts_with("could not reach the origin: ")) << unreached.error();
}

TEST_F(SignedAct, UploadSendsTheBytesUnderTheEncodedName) {
  origin.on("POST", "/api/store/dev/prepare", Reply::json({{"sign_this", "upload"}}));
  origin.on("POST", "/api/store/dev/upload", Reply::json({{"url", "https://o.example/a"}}));
  // The byte string contains a NUL, so it is built with an explicit length of 10.
  const ArtFile art{"cap sule.png", std::string("\x89PNG\0bytes", 10), ""};
  auto result = run_upload(client, origin.base(), "korvo", art, false, signer.hooks());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(signer.asked.at(0).second, "upload art for korvo");
  const auto requests = origin.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The prepare step carries only the SHA-256 of the bytes. The bytes themselves go in the second
  // request's body, with the encoded name, an empty slot, the wallet and the signature in its
  // query.
  EXPECT_EQ(parse_json(requests[0].body).value(),
            (Json{{"act", "upload"}, {"fields", {{"sha256", vault::sha256_hex(art.bytes)}}}, {"game", "korvo"}}));
  EXPECT_EQ(requests[1].body, art.bytes);
  EXPECT_EQ(requests[1].header("Content-Type"), "application/octet-stream");
  EXPECT_NE(requests[1].query.find("&slot=&name=cap%20sule.png"), std::string::npos) << requests[1].query;
  EXPECT_EQ(requests[1].param("wallet"), signer.key.address());
  EXPECT_EQ(vault::recover_signer("upload", requests[1].param("signature").value()).value(), signer.key.address());

  // Refusals at the upload step and at prepare both come back as "the upload refused: " plus the
  // origin's message.
  origin.on("POST", "/api/store/dev/upload", Reply::json({{"error", "too big"}}, 413));
  EXPECT_EQ(run_upload(client, origin.base(), "korvo", art, false, signer.hooks()).error(),
            "the upload refused: too big");
  origin.on("POST", "/api/store/dev/prepare", Reply::json({{"error", "no"}}, 403));
  EXPECT_EQ(run_upload(client, origin.base(), "korvo", art, false, signer.hooks()).error(), "the upload refused: no");
}

}  // namespace
}  // namespace vey::launcher::desk
