// `vey dev …`: a title owner's desk at the store. The words after `dev` pick the command; every
// write is prepared by the origin, shown, signed here and submitted (dev_act.cpp).
#include <optional>
#include <ostream>

#include "commands.h"
#include "dev_act.h"
#include "dev_fields.h"
#include "dev_views.h"
#include "signer_io.h"
#include "vey/core/clock.h"
#include "vey/core/files.h"
#include "vey/core/json_text.h"
#include "vey/net/url.h"
#include "vey/vault/sha256.h"
#include "vey/vault/signer.h"

namespace vey::launcher {
namespace {

// Art is small; this keeps a wrong path (a disk image, a video) from being read whole.
constexpr std::size_t kArtCap = 64 * 1024 * 1024;

// The signer is chosen once per command, on first need.
class DeskSigner {
 public:
  explicit DeskSigner(Context& ctx) : ctx_(ctx) {}

  Result<vault::Signer>& get() {
    // The choice runs once; a failed choice is cached too, so later calls get the same error
    // without choosing again.
    if (!chosen_) chosen_ = vault::choose_signer(ctx_.has("--local"), ctx_.settings.origin, signer_setup(ctx_));
    return *chosen_;
  }

  // The address the signer signs with, when there is a signer at all.
  std::optional<std::string> address() {
    auto& signer = get();
    if (!signer) return std::nullopt;
    // A paired signer signs with the pairing's address; otherwise the local account's address is
    // used, which may itself be empty.
    if (const auto* pairing = signer->pairing()) return pairing->address;
    return signer->account()->address;
  }

  // The first hook writes an origin warning to stderr. The second signs text the origin prepared,
  // choosing the signer only when a signature is actually needed.
  desk::ActHooks hooks() {
    return {
        [this](std::string_view warning) { ctx_.err << desk::warning_line(warning) << std::flush; },
        [this](std::string_view text, std::string_view reason) -> Result<vault::SignedMessage> {
          auto& signer = get();
          if (!signer) return fail(signer.error());
          // The origin chose this text: the player sees it before any passphrase is asked for.
          ctx_.err << desk::signing_preview(text) << std::flush;
          // The preview has already been flushed to stderr, so the text is visible before signing
          // asks for anything.
          auto signed_message = signer->sign(text, reason);
          if (!signed_message) return fail(signed_message.error().message);
          return *signed_message;
        },
    };
  }

 private:
  Context& ctx_;
  // Empty until get() first runs; afterwards it holds either the signer or the error from choosing
  // one.
  std::optional<Result<vault::Signer>> chosen_;
};

std::string store_url(Context& ctx, std::string_view path) {
  // The origin keeps no trailing slash, so every path passed here starts with `/`.
  return ctx.settings.origin + std::string(path);
}

Outcome print_json(Context& ctx, const Json& value) {
  ctx.out << pretty_json(value) << "\n";
  return Exit::ok;
}

Result<std::string> slug_at(Context& ctx, std::size_t index) {
  // A missing slug fails with a hint rather than an out-of-range index.
  if (index >= ctx.args.positionals.size()) return fail("which game? — a slug, like `korvo`");
  return ctx.args.positionals[index];
}

Outcome run_standing(Context& ctx) {
  DeskSigner signer(ctx);
  const std::optional<std::string> address = signer.address();
  // When a signer can be chosen its address is URL-encoded into `?wallet=`; otherwise the query is
  // left off and the standing is asked for without a wallet.
  const std::string url = store_url(ctx, "/api/store/dev") + (address ? "?wallet=" + net::url_component(*address) : "");
  auto reply = desk::desk_get(ctx.client(), url);
  if (!reply) return fail(reply.error());
  if (ctx.settings.json) return print_json(ctx, *reply);
  ctx.out << desk::standing_text(address, *reply);
  return Exit::ok;
}

Outcome run_show(Context& ctx, std::size_t slug_index) {
  auto slug = slug_at(ctx, slug_index);
  if (!slug) return fail(slug.error());
  auto catalog = desk::desk_get(ctx.client(), store_url(ctx, "/api/store/catalog"));
  if (!catalog) return fail(catalog.error());
  // The whole catalog is fetched and searched locally for the slug; an unknown slug fails with
  // find_title's text.
  auto entry = desk::find_title(*catalog, *slug);
  if (!entry) return fail(entry.error());
  if (ctx.settings.json) return print_json(ctx, *entry);
  ctx.out << desk::row_text(*entry);
  return Exit::ok;
}

Outcome run_posts(Context& ctx) {
  auto slug = slug_at(ctx, 1);
  if (!slug) return fail(slug.error());
  // --limit defaults to 20 and is only URL-encoded here, not checked as a number.
  const std::string limit = ctx.args.value("--limit").value_or("20");
  auto reply = desk::desk_get(ctx.client(), store_url(ctx, "/api/store/posts?game=" + net::url_component(*slug) +
                                                               "&limit=" + net::url_component(limit)));
  if (!reply) return fail(reply.error());
  if (ctx.settings.json) return print_json(ctx, *reply);
  ctx.out << desk::posts_text(*reply, *slug);
  return Exit::ok;
}

// The fields of a write, from its flags and words; nothing here reaches the network.
Result<Json> write_fields(Context& ctx, std::string_view command, DeskSigner& signer) {
  const auto& words = ctx.args.positionals;
  // edit takes an optional --from file and every --set value in the order given, repeats included.
  if (command == "edit") {
    std::optional<std::filesystem::path> from;
    if (auto file = ctx.args.value("--from")) from = *file;
    return desk::edit_fields(from, ctx.args.values("--set"));
  }
  if (command == "post") {
    desk::PostOptions options{ctx.args.value("--title"), ctx.args.value("--body"), std::nullopt,
                              ctx.args.value("--kind"),  ctx.args.value("--art"),  ctx.args.value("--link")};
    // body_file starts empty in the options and is filled only from --body-file.
    if (auto file = ctx.args.value("--body-file")) options.body_file = *file;
    return desk::post_fields(options);
  }
  if (command == "delegate") {
    // Positionals here are the word, the slug, then the wallet at index 2.
    if (words.size() < 3) return fail("which wallet? — the 0x address to delegate to");
    return desk::delegate_fields(words[2], ctx.args.value("--scope"), ctx.args.value("--days"), unix_now());
  }
  // revoke: a named wallet, or resigning this account's own rights.
  std::optional<std::string> wallet = words.size() >= 3 ? std::optional(words[2]) : signer.address();
  if (!wallet) return fail("which wallet? — a 0x address, or none to resign your own");
  return Json{{"wallet", *wallet}};
}

Outcome run_write(Context& ctx, const desk::ActRoute& route) {
  auto slug = slug_at(ctx, 1);
  if (!slug) return fail(slug.error());
  DeskSigner signer(ctx);
  auto fields = write_fields(ctx, route.command, signer);
  if (!fields) return fail(fields.error());
  // Only edit sends the signer's address along with the act; other writes pass no wallet.
  const std::optional<std::string> wallet = route.command == "edit" ? signer.address() : std::nullopt;

  // A dry run still goes through run_signed_act, and its sign_this text is printed in place of a
  // result.
  const bool dry_run = ctx.has("--dry-run");
  auto result =
      desk::run_signed_act(ctx.client(), ctx.settings.origin, route, *slug, *fields, wallet, dry_run, signer.hooks());
  if (!result) return fail(result.error());
  if (ctx.settings.json) return print_json(ctx, result->reply);
  ctx.out << (dry_run ? desk::dry_run_text(result->sign_this) : desk::done_text(result->reply));
  return Exit::ok;
}

Outcome run_image(Context& ctx) {
  auto slug = slug_at(ctx, 1);
  if (!slug) return fail(slug.error());
  if (ctx.args.positionals.size() < 3) return fail("which file? — a path to a png, jpg, webp, gif or svg");
  const std::string file = ctx.args.positionals[2];
  // The file is read whole into memory, bounded by kArtCap.
  auto bytes = read_file(file, kArtCap);
  if (!bytes) return fail(path_error(file, bytes.error()));

  // When --slot is absent an empty slot string is sent.
  const desk::ArtFile art{desk::upload_name_of(file), std::move(*bytes), ctx.args.value("--slot").value_or("")};
  DeskSigner signer(ctx);
  const bool dry_run = ctx.has("--dry-run");
  auto result = desk::run_upload(ctx.client(), ctx.settings.origin, *slug, art, dry_run, signer.hooks());
  if (!result) return fail(result.error());
  if (ctx.settings.json) return print_json(ctx, result->reply);
  if (dry_run) {
    // The dry run shows the file's size and SHA-256 beside the text that would be signed.
    ctx.out << desk::dry_run_upload_text(file, art.bytes.size(), vault::sha256_hex(art.bytes), result->sign_this);
  } else {
    ctx.out << desk::upload_text(result->reply, *slug);
  }
  return Exit::ok;
}

}  // namespace

Outcome run_dev(Context& ctx) {
  const auto& words = ctx.args.positionals;
  // With no word the desk shows the caller's standing.
  const std::string word = words.empty() ? "whoami" : words.front();
  if (word == "help") {
    ctx.out << desk::desk_help_text();
    return Exit::ok;
  }
  if (word == "whoami") return run_standing(ctx);
  if (word == "show") return run_show(ctx, 1);
  if (word == "posts") return run_posts(ctx);
  if (word == "image") return run_image(ctx);
  // The fixed words are checked first, then the act routes; any word left after both is taken as a
  // slug.
  if (const desk::ActRoute* route = desk::act_route(word)) return run_write(ctx, *route);
  // Any other word is a slug: `vey dev korvo` shows korvo's row.
  return run_show(ctx, 0);
}

}  // namespace vey::launcher
