// vey hive voice-new | whoami | say | presence: this machine's voice and what it says.
#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "commands.h"
#include "vey/core/clock.h"
#include "vey/core/random.h"
#include "vey/core/terminal_text.h"
#include "vey/hive/event.h"
#include "vey/hive/hive_document.h"
#include "vey/hive/presence.h"
#include "vey/hive/relay.h"
#include "vey/hive/voice.h"

namespace vey::launcher {
namespace {

// Every speaking subcommand finds the key through this one call, so voice-new writes where whoami,
// say and presence later read.
std::filesystem::path voice_directory(Context& ctx) {
  return hive::voice_dir(ctx.env, ctx.settings.state_dir);
}

// Relay and house texts are someone else's words.
std::unexpected<std::string> fail_clean(const std::string& text) {
  // sanitize_line cleans the text before it becomes the failure message. Errors from local steps
  // such as load_voice or sign_event go through plain fail.
  return fail(sanitize_line(text));
}

Outcome run_voice_new(Context& ctx) {
  const auto dir = voice_directory(ctx);
  // make_voice gets the directory, whether --yes was given, and a source of random bytes. Its
  // error text is returned as is.
  auto key = hive::make_voice(dir, ctx.has("--yes"), [](std::size_t n) { return random_bytes(n); });
  if (!key) return fail(key.error());
  ctx.out << "npub    " << key->npub() << "\n"
          << "saved   " << (dir / hive::kVoiceFile).string() << "\n"
          << "\nBack it up as an nsec if you want this identity to survive this\n"
             "machine. It is a speaking key: no funds, no transactions, and vey\n"
             "never sees it. Bind it to a wallet later with the hive page if you\n"
             "want a sworn name rather than a bare key.\n";
  return Exit::ok;
}

Outcome run_whoami(Context& ctx) {
  const auto dir = voice_directory(ctx);
  const auto path = dir / hive::kVoiceFile;
  // A link to a key that is gone is no voice too; any other trouble reading it is an error.
  struct stat st {};
  // stat follows links, so a dangling link fails with ENOENT. Any other stat error, or a
  // successful stat, falls through to load_voice, and its error is what the user sees.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    ctx.out << "no voice on this machine — `vey hive voice-new` makes one\n";
    return Exit::ok;
  }
  auto key = hive::load_voice(dir);
  if (!key) return fail(key.error());
  ctx.out << "npub    " << key->npub() << "\n"
          << "key     " << path.string() << "\n"
          << "\nThis is a SPEAKING key, not a wallet — it holds no funds and signs\n"
             "no transaction. It sits at 0600 unencrypted, so anyone who can read\n"
             "your home directory can speak as you in the hive. vey never sees it.\n";
  return Exit::ok;
}

Outcome run_say(Context& ctx) {
  // Index 1, because index 0 is the word "say": `vey hive say hello` has positionals {"say",
  // "hello"}.
  auto text = ctx.require(1, "something to say");
  if (!text) return fail(text.error());
  auto key = hive::load_voice(voice_directory(ctx));
  if (!key) return fail(key.error());
  // The key is loaded before the origin is asked for its relay, so a machine without a voice fails
  // without any network request.
  auto relay = hive::house_relay(ctx.client(), ctx.settings.origin);
  if (!relay) return fail_clean(relay.error());

  const std::string room = ctx.args.value("--room").value_or("");
  const bool in_room = !room.empty();
  // An empty --room counts as no room. `--room lobby` gives tag h=lobby and a room-message event;
  // no room gives tag t=vey and a note.
  const hive::Tags tags = in_room ? hive::Tags{{"h", room}} : hive::Tags{{"t", "vey"}};
  auto event = hive::sign_event(*key, unix_now(), in_room ? hive::kKindRoomMessage : hive::kKindNote, tags, *text);
  if (!event) return fail(event.error());
  // A dry run still signs, so a missing key or a bad relay fails here too. Only publishing is
  // skipped.
  if (ctx.has("--dry-run")) {
    ctx.out << pretty_json(hive::event_json(*event)) << "\n";
    return Exit::ok;
  }
  ctx.out << "speaking as " << key->npub() << " on " << sanitize_line(*relay) << "\n";
  // Flushed so the "speaking as" line shows before speak_once, which talks to the relay.
  ctx.out.flush();
  auto id = hive::speak_once(*relay, *key, *event);
  if (!id) return fail_clean(id.error());
  ctx.out << "published " << *id << "\n";
  return Exit::ok;
}

Outcome run_presence(Context& ctx) {
  auto key = hive::load_voice(voice_directory(ctx));
  if (!key) return fail(key.error());
  auto relay = hive::house_relay(ctx.client(), ctx.settings.origin);
  if (!relay) return fail_clean(relay.error());
  const std::string status = ctx.args.value("--status").value_or("online");
  // Only "online" (the default) and "away" are sent; any other value fails before a connection is
  // opened.
  if (status != "online" && status != "away") return fail("unknown status " + status + " — online or away");
  auto connection = hive::connect_relay(*relay, *key);
  if (!connection) return fail_clean(connection.error());
  // One presence is sent right away, before the notice that the socket is being held.
  if (auto sent = hive::send_presence(*connection, *key, status); !sent) return fail_clean(sent.error());
  ctx.out << key->npub() << " is " << status << " on " << sanitize_line(*relay) << "\n"
          << "holding the socket — every " << hive::kPresenceBeat.count() << "s. Ctrl-C to go offline.\n";
  ctx.out.flush();
  // Whatever text hold_presence returns when it stops becomes the failure, so presence never ends
  // with Exit::ok.
  return fail_clean(hive::hold_presence(*connection, *key, status));
}

}  // namespace

Outcome run_hive_speak(Context& ctx) {
  // run_hive only comes here when positionals[0] is one of its four speaking words, so at(0)
  // exists, and a word that is not one of the first three is "presence".
  const std::string& word = ctx.args.positionals.at(0);
  if (word == "voice-new") return run_voice_new(ctx);
  if (word == "whoami") return run_whoami(ctx);
  if (word == "say") return run_say(ctx);
  return run_presence(ctx);
}

}  // namespace vey::launcher
