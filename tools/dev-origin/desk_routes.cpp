// The store's developer desk, in memory: listings read from the served manifests, edits, art,
// posts and delegations written by signed acts, all forgotten when the process ends.
//
//   GET  /api/store/dev[?wallet=W]          -> {armed, standing: [{game, role, scopes, owns}],
//   why_not?} GET  /api/store/catalog                 -> {titles: [row, …]} GET
//   /api/store/posts?game=G&limit=N    -> {posts: [{at, kind, title, body, …}]}, newest first POST
//   /api/store/prepare      {act: "save", fields, game, wallet?}   -> {sign_this, warnings?} POST
//   /api/store/dev/prepare  {act, fields, game}                    -> {sign_this, warnings?} POST
//   /api/store/title | /api/store/dev/post | …/delegate | …/revoke
//                                {fields, game, wallet, signature}      -> {note, warnings?}
//   POST /api/store/dev/upload?game&wallet&signature&slot&name  (the file's bytes) -> {url, size?,
//   fits} GET  /store-art/{n}/{name}                                          the uploaded bytes
//
// Every write must carry a signature, by the named wallet, over a text this origin prepared for
// exactly that act, title and fields (an upload's fields are the SHA-256 of the bytes that
// arrive). The signer is recovered from the signature; a prepared text is good for one write and
// ten minutes. A title's owner is its manifest's publisher_address; a title without one is
// claimed by the first wallet that signs a save for it.
#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dev_origin.h"
#include "route_helpers.h"
#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/core/random.h"
#include "vey/core/text.h"
#include "vey/net/url.h"
#include "vey/vault/personal_sign.h"
#include "vey/vault/sha256.h"

namespace vey::devorigin {
namespace {

// Ten minutes in seconds. prepare adds it to the current time, and take_prepared drops texts whose
// expiry is not later than now.
constexpr std::time_t kPreparedLife = 10 * 60;
// 16 MiB, compared against the raw request body before anything is locked or hashed.
constexpr std::size_t kArtCap = 16 * 1024 * 1024;

// Used only to warn on a save. Keys outside this set are still written into the catalog row.
const std::set<std::string, std::less<>> kRowFields = {"band", "blurb",    "capsule", "hero",  "kind",
                                                       "name", "play_url", "record",  "state", "tags"};
// Checked only to warn on a delegate. apply stores any string scope it is given.
const std::set<std::string, std::less<>> kScopes = {"edit", "media", "post"};

// Read by delegation_allows and by the standing listing. until is compared with time(nullptr) in
// seconds.
struct Delegation {
  std::vector<std::string> scopes;  // empty: every scope
  std::int64_t until = 0;           // 0: no expiry
};

// One listing. row starts from its manifest, and each verified save overlays keys onto it.
struct Title {
  Json row;                                     // what the catalog serves
  std::string owner;                            // lower-case address, empty while unclaimed
  std::map<std::string, Delegation> delegates;  // by lower-case address
  std::vector<Json> posts;                      // oldest first
};

// A text handed out by prepare that a wallet must sign, with its expiry time in seconds.
struct Prepared {
  std::string text;
  std::time_t expires = 0;
};

// All desk state, shared by every handler. Each handler takes lock before touching anything here.
// loaded makes load_titles run once.
struct Desk {
  std::mutex lock;
  bool loaded = false;
  std::map<std::string, Title> titles;
  // More than one text can wait under the same key, because each prepare of an identical act adds
  // another.
  std::map<std::string, std::vector<Prepared>> prepared;  // by act, game and fields
  // Append-only. An upload's 1-based position here is the number in its /store-art URL.
  std::vector<std::pair<std::string, std::string>> art;   // name, bytes
};

// A function-local static, so all routes share one desk per process, created on first use.
Desk& desk() {
  static Desk d;
  return d;
}

std::string lower(std::string_view text) {
  return to_lower_ascii(text);
}

// Listings start as the served manifests say; later edits overlay them.
void load_titles(Desk& d, const std::filesystem::path& dir) {
  // loaded is set before reading, so a missing or unreadable manifests directory is not tried
  // again. Manifests added later are not picked up.
  if (d.loaded) return;
  d.loaded = true;
  std::error_code ec;
  // With the error_code overload, a missing directory yields an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "manifests", ec)) {
    // Files that are not .json, cannot be read, are not JSON objects or lack a slug are skipped
    // silently.
    if (entry.path().extension() != ".json") continue;
    auto text = read_file(entry.path());
    if (!text) continue;
    auto doc = parse_json(*text);
    if (!doc || !doc->is_object()) continue;
    auto slug = string_member(*doc, "slug");
    if (!slug) continue;
    Title t;
    t.row = {{"slug", *slug}, {"record", Json::array()}};
    for (std::string_view key : {"name", "blurb", "state"}) {
      if (auto v = string_member(*doc, key)) t.row[std::string(key)] = *v;
    }
    // Only the first build's kind is copied into the row.
    if (const Json* builds = member(*doc, "builds"); builds && builds->is_array() && !builds->empty()) {
      if (auto kind = string_member(builds->front(), "kind")) t.row["kind"] = *kind;
    }
    // Lower-cased so it compares equal with the lower-cased wallets used everywhere else. A
    // manifest without publisher_address leaves the title unclaimed.
    t.owner = lower(string_member(*doc, "publisher_address").value_or(""));
    // Two manifests with the same slug: the one iterated later replaces the other, and directory
    // order is unspecified.
    d.titles[*slug] = std::move(t);
  }
}

// An until of 0 never expires. With until 100 and now 100 the delegation has already lapsed.
bool delegation_allows(const Delegation& d, std::string_view scope, std::int64_t now) {
  if (d.until != 0 && d.until <= now) return false;
  return d.scopes.empty() || std::ranges::find(d.scopes, scope) != d.scopes.end();
}

// Whether `wallet` may do an act needing `scope` ("" for the owner's own acts) on `title`.
bool may_act(const Title& title, const std::string& wallet, std::string_view scope, std::int64_t now) {
  // The owner passes every scope, including the empty scope of owner-only acts.
  if (!title.owner.empty() && title.owner == wallet) return true;
  // An empty scope marks an owner-only act, so delegates never pass it.
  if (scope.empty()) return false;
  auto it = title.delegates.find(wallet);
  return it != title.delegates.end() && delegation_allows(it->second, scope, now);
}

// delegate, revoke and unknown acts map to "", which may_act grants only to the owner.
std::string_view scope_of(std::string_view act) {
  if (act == "save") return "edit";
  if (act == "post") return "post";
  if (act == "upload") return "media";
  return "";
}

// Submit must send fields that serialize to the same compact text as at prepare, or no prepared
// text is found.
std::string prepared_key(std::string_view act, std::string_view game, const Json& fields) {
  return std::string(act) + "\n" + std::string(game) + "\n" + compact_json(fields);
}

// What the act's own fields must hold, or the refusal.
std::optional<std::string> check_fields(std::string_view act, const Json& fields) {
  // Rejected here at prepare, so a save that changes the slug can never be signed.
  if (act == "save" && fields.contains("slug")) return "the slug is the listing's name and cannot be edited";
  if (act == "post" && (!string_member(fields, "title") || !string_member(fields, "body"))) {
    return "a post needs a title and a body";
  }
  if ((act == "delegate" || act == "revoke") && !string_member(fields, "wallet")) return "name the wallet";
  if (act == "upload" && !string_member(fields, "sha256")) return "an upload is prepared with the file's sha256";
  return std::nullopt;
}

// Warnings are returned with the text to sign but never block the act.
Json warnings_for(std::string_view act, const Json& fields, const Title& title) {
  Json warnings = Json::array();
  if (act == "save") {
    for (const auto& [key, value] : fields.items()) {
      if (!kRowFields.contains(key)) warnings.push_back("'" + key + "' is not a field the store shows");
    }
    // An unclaimed title goes to whichever wallet's signed save arrives first.
    if (title.owner.empty()) warnings.push_back("nobody owns this listing yet — the first signed save claims it");
  }
  if (act == "delegate") {
    if (const Json* scopes = member(fields, "scopes"); scopes && scopes->is_array()) {
      for (const Json& s : *scopes) {
        if (!s.is_string() || !kScopes.contains(s.get<std::string>())) {
          warnings.push_back("unknown scope " + compact_json(s) + " — post, media and edit are the scopes");
        }
      }
    }
  }
  return warnings;
}

// Validates the act and its fields, checks the named wallet if the title is owned, then stores and
// returns a text to sign. The text is unique through its nonce and carries its own expiry.
void prepare(const httplib::Request& req, httplib::Response& res, const DevOrigin& origin) {
  auto body = body_object(req, res);
  if (!body) return;
  const std::string act = string_member(*body, "act").value_or("");
  const std::string game = string_member(*body, "game").value_or("");
  const Json* fields = member(*body, "fields");
  // Fields are checked before the act is, so a bad body with an unknown act reports the fields.
  if (fields == nullptr || !fields->is_object()) return reply(res, 400, {{"error", "fields must be an object"}});
  if (act != "save" && act != "post" && act != "upload" && act != "delegate" && act != "revoke") {
    return reply(res, 400, {{"error", "no act named " + compact_json(act)}});
  }
  if (auto refusal = check_fields(act, *fields)) return reply(res, 400, {{"error", *refusal}});

  std::lock_guard guard(desk().lock);
  load_titles(desk(), origin.options().dir);
  auto title = desk().titles.find(game);
  if (title == desk().titles.end()) return reply(res, 404, {{"error", "no title " + game + " on this origin"}});
  const std::time_t now = std::time(nullptr);
  // The wallet is optional here and checked only against an owned title. Anonymous prepares and
  // unclaimed titles pass, and the binding check happens again at submit.
  if (auto wallet = string_member(*body, "wallet");
      wallet && !title->second.owner.empty() && !may_act(title->second, lower(*wallet), scope_of(act), now)) {
    // The refusal says "edit" whatever the act.
    return reply(res, 403, {{"error", *wallet + " may not edit " + game}});
  }

  // Eight random bytes in hex make two prepares of the same act, game and fields yield different
  // texts.
  const std::string nonce = hex_encode(random_bytes(8).value_or(std::string(8, '\0')));
  const std::string text = "Sign to " + act + " at the store of " + origin.base() + "\n" + "game: " + game + "\n" +
                           "fields: " + compact_json(*fields) + "\n" + "nonce: " + nonce + "\n" +
                           "expires: " + std::to_string(now + kPreparedLife);
  // Appended, not replaced, so earlier unexpired texts for the same key stay usable.
  desk().prepared[prepared_key(act, game, *fields)].push_back({text, now + kPreparedLife});
  Json out{{"sign_this", text}};
  if (Json warnings = warnings_for(act, *fields, title->second); !warnings.empty()) out["warnings"] = warnings;
  reply(res, 200, out);
}

// The wallet that signed a text prepared for exactly this act, consuming that text, or the
// refusal. Call with the desk locked.
Result<std::string> take_prepared(std::string_view act, std::string_view game, const Json& fields,
                                  const std::string& wallet, const std::string& signature) {
  // Looks up the texts prepared for this exact act, game and fields, prunes expired ones, and
  // accepts the first text whose recovered signer equals the wallet, ignoring case. That text is
  // erased, so each signature works once.
  auto it = desk().prepared.find(prepared_key(act, game, fields));
  const std::time_t now = std::time(nullptr);
  if (it == desk().prepared.end()) return fail("nothing was prepared for this act — prepare it first");
  // Expired texts are removed only here. If all had expired, the refusal below reads as if nothing
  // had been prepared.
  std::erase_if(it->second, [now](const Prepared& p) { return p.expires <= now; });
  for (auto p = it->second.begin(); p != it->second.end(); ++p) {
    auto signer = vault::recover_signer(p->text, signature);
    if (signer && lower(*signer) == lower(wallet)) {
      it->second.erase(p);
      // Returns the lower-cased wallet, matching how owners and delegates are stored.
      return lower(wallet);
    }
  }
  if (it->second.empty()) return fail("nothing was prepared for this act — prepare it first");
  return fail("the signature is not " + wallet + "'s over the prepared text");
}

std::string iso_now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // gmtime_r gives UTC, matching the Z suffix. The 20-character result fits in the 32-byte buffer.
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Applies a verified act to the title; returns the note, or the refusal.
Result<std::string> apply(std::string_view act, Title& title, const std::string& wallet, const Json& fields) {
  const std::time_t now = std::time(nullptr);
  if (act == "save") {
    // An unclaimed title is claimed before the permission check, so the claiming wallet then
    // passes as owner.
    const bool claimed = title.owner.empty();
    if (claimed) title.owner = wallet;
    if (!may_act(title, wallet, "edit", now)) return fail("this wallet may not edit the listing");
    // Every key is written, including ones the store does not show.
    for (const auto& [key, value] : fields.items()) title.row[key] = value;
    // One field gives "1 field saved", three give "3 fields saved".
    const std::string note = std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") + " saved";
    return claimed ? note + "; the listing is yours now" : note;
  }
  if (act == "post") {
    if (!may_act(title, wallet, "post", now)) return fail("this wallet may not post for the listing");
    Json post = fields;
    post["at"] = iso_now();
    post["by"] = wallet;
    // A post without a kind is recorded as an update.
    if (!post.contains("kind")) post["kind"] = "update";
    title.posts.push_back(std::move(post));
    return "posted — " + std::to_string(title.posts.size()) + " on the listing";
  }
  // check_fields required a wallet when this text was prepared, and the key match guarantees these
  // are the same fields. Delegate and revoke therefore always see one here.
  const std::string target = lower(string_member(fields, "wallet").value_or(""));
  if (act == "delegate") {
    if (!may_act(title, wallet, "", now)) return fail("only the owner delegates");
    Delegation d;
    if (const Json* scopes = member(fields, "scopes"); scopes && scopes->is_array()) {
      for (const Json& s : *scopes) {
        if (s.is_string()) d.scopes.push_back(s.get<std::string>());
      }
    }
    // A non-integer until is ignored, leaving a delegation that never expires.
    if (const Json* until = member(fields, "until"); until && until->is_number_integer())
      d.until = until->get<std::int64_t>();
    // Replaces any earlier delegation for the same wallet outright.
    title.delegates[target] = d;
    return target + " may act for the listing" + (d.until != 0 ? " until " + std::to_string(d.until) : "");
  }
  // revoke: the owner takes anyone's rights back; a delegate may resign their own.
  if (!may_act(title, wallet, "", now) && target != wallet) return fail("only the owner revokes others");
  // erase returns how many entries it removed. Zero means the target held nothing to revoke.
  if (title.delegates.erase(target) == 0) return fail(target + " holds no delegation here");
  return target == wallet ? "resigned" : target + " no longer acts for the listing";
}

// Order matters: the body is validated, the desk is locked and loaded, then the title is found.
// Only then is the prepared text consumed and the act applied. A refused apply still uses up the
// text, so a retry must prepare again.
void submit(std::string_view act, const httplib::Request& req, httplib::Response& res, const DevOrigin& origin) {
  auto body = body_object(req, res);
  if (!body) return;
  const std::string game = string_member(*body, "game").value_or("");
  const std::string wallet = string_member(*body, "wallet").value_or("");
  const std::string signature = string_member(*body, "signature").value_or("");
  const Json* fields = member(*body, "fields");
  if (fields == nullptr || !fields->is_object() || wallet.empty() || signature.empty()) {
    return reply(res, 400, {{"error", "a write carries fields, game, wallet and signature"}});
  }
  std::lock_guard guard(desk().lock);
  load_titles(desk(), origin.options().dir);
  auto title = desk().titles.find(game);
  if (title == desk().titles.end()) return reply(res, 404, {{"error", "no title " + game + " on this origin"}});
  auto signer = take_prepared(act, game, *fields, wallet, signature);
  // Signature and preparation failures answer 401; a verified wallet lacking rights answers 403
  // below.
  if (!signer) return reply(res, 401, {{"error", signer.error()}});
  auto note = apply(act, title->second, *signer, *fields);
  if (!note) return reply(res, 403, {{"error", note.error()}});
  reply(res, 200, {{"note", *note}});
}

// Width and height of a PNG, from its header.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view bytes) {
  // Only bytes 1 to 3 are compared with "PNG". Bodies shorter than 24 bytes are not treated as
  // PNG.
  if (bytes.size() < 24 || bytes.substr(1, 3) != "PNG") return std::nullopt;
  auto be32 = [bytes](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return std::pair{be32(16), be32(20)};
}

void upload(const httplib::Request& req, httplib::Response& res, const DevOrigin& origin) {
  // The size cap is checked before locking or hashing the body.
  if (req.body.size() > kArtCap) return reply(res, 413, {{"error", "art is at most 16 MiB here"}});
  const std::string game = req.get_param_value("game");
  const std::string wallet = req.get_param_value("wallet");
  const std::string signature = req.get_param_value("signature");
  std::string name = req.get_param_value("name");
  // An empty name, one with a slash, or one starting with a dot is replaced by "art".
  if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') name = "art";

  std::lock_guard guard(desk().lock);
  load_titles(desk(), origin.options().dir);
  auto title = desk().titles.find(game);
  if (title == desk().titles.end()) return reply(res, 404, {{"error", "no title " + game + " on this origin"}});
  // The fields are the SHA-256 of the received bytes, so the upload must have been prepared with
  // the hash of exactly these bytes.
  const Json fields{{"sha256", vault::sha256_hex(req.body)}};
  auto signer = take_prepared("upload", game, fields, wallet, signature);
  if (!signer) return reply(res, 401, {{"error", signer.error()}});
  // Checked after the prepared text is consumed, so a wallet without media rights uses up its
  // text.
  if (!may_act(title->second, *signer, "media", std::time(nullptr))) {
    return reply(res, 403, {{"error", "this wallet may not upload art for the listing"}});
  }
  // The URL number is the list's size after this push. The third upload is served at
  // /store-art/3/name.
  desk().art.emplace_back(name, req.body);
  Json out{{"url", origin.base() + "/store-art/" + std::to_string(desk().art.size()) + "/" + net::url_component(name)},
           {"fits", Json::array()}};
  if (auto size = png_size(req.body)) {
    auto [w, h] = *size;
    out["size"] = {w, h};
    // The fit is chosen by aspect ratio. 600x300 (ratio 2) fits a capsule, 900x300 a hero, and
    // 300x300 record.art. Any PNG also fits media.src, while a non-PNG gets no size and no fits.
    if (h != 0 && w >= 2 * h && w < 3 * h) out["fits"].push_back("capsule");
    if (h != 0 && w >= 3 * h) out["fits"].push_back("hero");
    if (w == h) out["fits"].push_back("record.art");
    out["fits"].push_back("media.src");
  }
  reply(res, 200, out);
}

void reads(httplib::Server& s, DevOrigin& origin) {
  s.Get("/api/store/dev", [&origin](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(desk().lock);
    load_titles(desk(), origin.options().dir);
    const std::string wallet = lower(req.get_param_value("wallet"));
    Json standing = Json::array();
    const std::time_t now = std::time(nullptr);
    for (const auto& [slug, title] : desk().titles) {
      // Without a wallet, standing stays empty and why_not explains it.
      if (wallet.empty()) break;
      // An owner is listed with all three scopes. A delegate whose until has passed is left out.
      if (title.owner == wallet) {
        standing.push_back({{"game", slug}, {"owns", true}, {"role", "owner"}, {"scopes", {"edit", "media", "post"}}});
      } else if (auto d = title.delegates.find(wallet);
                 d != title.delegates.end() && (d->second.until == 0 || d->second.until > now)) {
        // A delegation with empty scopes, meaning every scope, is listed as an empty array.
        standing.push_back({{"game", slug}, {"owns", false}, {"role", "delegate"}, {"scopes", d->second.scopes}});
      }
    }
    Json out{{"armed", true}, {"standing", standing}};
    if (wallet.empty()) out["why_not"] = "no wallet named — standing belongs to an address";
    reply(res, 200, out);
  });
  s.Get("/api/store/catalog", [&origin](const httplib::Request&, httplib::Response& res) {
    std::lock_guard guard(desk().lock);
    load_titles(desk(), origin.options().dir);
    Json titles = Json::array();
    for (const auto& [slug, title] : desk().titles) titles.push_back(title.row);
    reply(res, 200, {{"titles", titles}});
  });
  s.Get("/api/store/posts", [&origin](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(desk().lock);
    load_titles(desk(), origin.options().dir);
    auto title = desk().titles.find(req.get_param_value("game"));
    if (title == desk().titles.end()) return reply(res, 404, {{"error", "no such title"}});
    // Defaults to 20. from_chars must consume the whole text, so "20x", "" and "-1" are all
    // rejected. "0" returns no posts.
    std::size_t limit = 20;
    if (req.has_param("limit")) {
      const std::string text = req.get_param_value("limit");
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
      if (error != std::errc() || end != text.data() + text.size()) {
        return reply(res, 400, {{"error", "limit is a number"}});
      }
    }
    Json posts = Json::array();
    const auto& all = title->second.posts;
    // Walks the oldest-first list backwards, giving newest first up to limit.
    for (auto it = all.rbegin(); it != all.rend() && posts.size() < limit; ++it) posts.push_back(*it);
    reply(res, 200, {{"posts", posts}});
  });
  // Does not load titles, because art depends only on the art list.
  s.Get(R"(/store-art/([0-9]+)/([^/]+))", [](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard guard(desk().lock);
    const std::string digits = req.matches[1];
    // More than nine digits is treated as 0, which answers 404 and keeps stoul in range. The name
    // segment is not compared; the index alone picks the bytes.
    const std::size_t n = digits.size() > 9 ? 0 : std::stoul(digits);
    if (n == 0 || n > desk().art.size()) return reply(res, 404, {{"error", "no such art"}});
    res.set_content(desk().art[n - 1].second, "application/octet-stream");
  });
}

// Registers the read routes, then one POST route per write. The prepare routes and the submit
// routes share prepare and submit.
RouteSet routes{[](httplib::Server& s, DevOrigin& origin) {
  reads(s, origin);
  s.Post("/api/store/prepare", [&origin](const httplib::Request& req, httplib::Response& res) {
    auto body = body_object(req, res);
    if (!body) return;
    // Parses the body once here to check the act; prepare parses it again itself.
    if (string_member(*body, "act") != "save") return reply(res, 400, {{"error", "this endpoint prepares saves"}});
    prepare(req, res, origin);
  });
  s.Post("/api/store/dev/prepare",
         [&origin](const httplib::Request& req, httplib::Response& res) { prepare(req, res, origin); });
  s.Post("/api/store/title",
         [&origin](const httplib::Request& req, httplib::Response& res) { submit("save", req, res, origin); });
  // act captures a view of a string literal, which lives for the whole program, so the lambda can
  // keep it.
  for (std::string_view act : {"post", "delegate", "revoke"}) {
    s.Post("/api/store/dev/" + std::string(act),
           [&origin, act](const httplib::Request& req, httplib::Response& res) { submit(act, req, res, origin); });
  }
  s.Post("/api/store/dev/upload",
         [&origin](const httplib::Request& req, httplib::Response& res) { upload(req, res, origin); });
}};

}  // namespace
}  // namespace vey::devorigin
