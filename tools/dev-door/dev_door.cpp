/*
 * Runs the game door from a terminal: parses the flags, picks the host, blocks SIGINT and SIGTERM,
 * offers to unlock the keystore, opens the door socket and sets up a TerminalConsent that either
 * asks on the terminal or gives a standing answer, polled by a ConsentPoller. With a game after
 * "--" it runs it and returns its status; without one it waits for SIGINT or SIGTERM. The door is
 * closed in both cases before returning.
 */
#include "dev_door.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "terminal_consent.h"
#include "vey/broker/consent_words.h"
#include "vey/broker/door.h"
#include "vey/core/files.h"
#include "vey/core/terminal_text.h"
#include "vey/vault/keystore.h"
#include "vey/vault/passphrase_prompt.h"

extern char** environ;

namespace vey::devdoor {
namespace {

struct Parsed {
  std::optional<broker::ConsentAnswer> standing;  // none: ask
  std::string because;
  bool ask_given = false;
  std::string socket;
  std::string host;
  std::vector<std::string> game;
  bool help = false;
};

Result<Parsed> parse_args(const std::vector<std::string>& args) {
  Parsed p;
  // Counts --ask, --refuse and --allow, repeats included, so "--refuse --refuse" is rejected after
  // the loop.
  int modes = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances i past the value it returns, so the loop does not see the value as a flag.
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail(a + " needs a value");
      return args[++i];
    };
    if (a == "--") {
      // Everything after "--" belongs to the game, even arguments that look like flags.
      p.game.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (p.game.empty()) return fail("-- must be followed by the game to run");
      break;
    }
    if (a == "--help") {
      p.help = true;
    } else if (a == "--ask") {
      p.ask_given = true, ++modes;
    } else if (a == "--refuse") {
      p.standing = broker::ConsentAnswer::refused(), p.because = "--refuse", ++modes;
    } else if (a == "--allow") {
      auto v = value();
      if (!v) return fail(v.error());
      std::uint32_t n = 0;
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      // The whole text must be the number: "25" passes, "25x" and "7" fail.
      if (ec != std::errc() || end != v->data() + v->size() || (n != 1 && n != 25 && n != 100)) {
        return fail("--allow takes 1, 25 or 100 — the counts the prompt offers — not " + *v);
      }
      p.standing = broker::ConsentAnswer::allow(n), p.because = "--allow " + *v, ++modes;
    } else if (a == "--socket") {
      auto v = value();
      if (!v) return fail(v.error());
      p.socket = *v;
    } else if (a == "--host") {
      auto v = value();
      if (!v) return fail(v.error());
      p.host = *v;
    } else {
      return fail("unknown argument " + a);
    }
  }
  if (modes > 1) return fail("choose one of --ask, --allow N and --refuse");
  return p;
}

// Offers to unlock the account for the door's signatures. An empty answer, or the end of input,
// leaves it locked: the door then says so to every game that asks for a signature.
void offer_unlock(broker::SignerState& signer, DoorStreams io) {
  const broker::SignerView view = signer.view();
  // Without a keystore or an address nothing is offered.
  if (!view.keystore_exists || !view.address) return;
  const vault::PromptStreams prompt{io.in, io.err, STDIN_FILENO, io.in_is_terminal};
  vault::terminal_warning(prompt);
  // At most three attempts; each failed unlock prints its error and asks again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto passphrase =
        vault::read_hidden_line("passphrase to unlock " + *view.address + " (empty leaves it locked): ", prompt);
    // End of input, a read failure and an empty line all stop asking.
    if (!passphrase || passphrase->view().empty()) break;
    auto unlocked = signer.unlock(passphrase->view());
    if (unlocked) {
      io.err << "vey-dev-door: " << *view.address << " is unlocked until the door closes\n";
      return;
    }
    io.err << "vey-dev-door: " << sanitize_line(unlocked.error()) << "\n";
  }
  io.err << "vey-dev-door: the account stays locked — games' signatures will be refused with the locked reason\n";
}

// Runs the game with the door's path in its environment and returns its exit status (128 and
// the signal for a game a signal ended).
Result<int> run_game(const std::vector<std::string>& game, const std::string& socket) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    auto eq = entry.find('=');
    // An entry without '=' is dropped; for a repeated name the last one wins.
    if (eq != std::string_view::npos) vars[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  // Overrides any value inherited from the door's environment.
  vars["VEY_LAUNCHER_SOCKET"] = socket;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = game;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The door blocks SIGINT and SIGTERM in its own threads; the game gets them as usual.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  // Spawned children inherit the caller's mask, which has SIGINT and SIGTERM blocked; an empty
  // mask gives the game the usual signals.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns its error number instead of setting errno.
  if (spawned != 0) return fail("could not start " + game.front() + ": " + errno_text(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("could not wait for " + game.front() + ": " + errno_text(errno));
  }
  // SIGTERM, signal 15, gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

std::string door_usage() {
  std::string text =
      "usage: vey-dev-door [--ask | --allow N | --refuse] [--socket PATH] [--host URL] [-- GAME ARGS…]\n"
      "The window client's game door without a window: games connect, say hello and ask for signatures\n"
      "as they would with vey-gui running. Consent is asked on this terminal with the prompt's words.\n\n";
  for (const DoorFlag& f : kDoorFlags) {
    std::string left = std::string(f.name) + (f.value.empty() ? "" : " " + std::string(f.value));
    // The flag and its value are padded to 14 columns so the help texts line up.
    text += "  " + pad_right(left, 14) + "  " + std::string(f.help) + "\n";
  }
  text += "  " + pad_right("-- GAME ARGS…", 14) +
          "  run the game with VEY_LAUNCHER_SOCKET set; the door closes when it ends\n";
  return text;
}

int run_dev_door(const std::vector<std::string>& args, const Environment& env, DoorStreams io,
                 std::string_view default_origin) {
  auto parsed = parse_args(args);
  if (!parsed) {
    io.err << "vey-dev-door: " << parsed.error() << "\n" << door_usage();
    // 2 marks a usage error; a door that fails to open returns 1.
    return 2;
  }
  if (parsed->help) {
    io.out << door_usage();
    return 0;
  }
  std::string host = parsed->host;
  if (host.empty()) host = env.get_non_empty("VEY_HOST").value_or(std::string(default_origin));
  while (host.ends_with('/')) host.pop_back();

  // Signals are taken by this thread alone, with sigwait; every thread the door starts inherits
  // the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Must come before any thread starts so they all inherit the mask and only sigwait below takes
  // these signals.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto signer = std::make_shared<broker::SignerState>(vault::keystore_path(env));
  // Asked before the door opens, so the passphrase prompt has the terminal to itself.
  offer_unlock(*signer, io);
  auto context = std::make_shared<broker::DoorContext>(host, signer, env);
  auto door = parsed->socket.empty() ? broker::open_door(context) : broker::open_door_at(context, parsed->socket);
  if (!door) {
    io.err << "vey-dev-door: the game door did not open (" << sanitize_line(door.error()) << ")\n";
    return 1;
  }
  io.err << "vey-dev-door: the game door is open at " << (*door)->path().string() << "\n" << std::flush;

  // A standing answer wins; otherwise asking needs --ask or a terminal on input, and the rest
  // refuse with a reason.
  const bool ask = !parsed->standing && (parsed->ask_given || io.in_is_terminal);
  std::unique_ptr<TerminalConsent> prompt;
  if (ask) {
    // Each question reads one line from input; end of input gives no answer.
    prompt = std::make_unique<TerminalConsent>(io.err, [&in = io.in]() -> std::optional<std::string> {
      std::string line;
      if (!std::getline(in, line)) return std::nullopt;
      return line;
    });
  } else if (parsed->standing) {
    prompt = std::make_unique<TerminalConsent>(io.err, *parsed->standing, parsed->because);
  } else {
    prompt = std::make_unique<TerminalConsent>(io.err, broker::ConsentAnswer::refused(),
                                               "input is not a terminal: --ask, --allow N or --refuse says otherwise");
  }
  broker::ConsentPoller poller(context->consent, *signer, *prompt);

  int status = 0;
  if (!parsed->game.empty()) {
    auto ran = run_game(parsed->game, (*door)->path().string());
    if (!ran) {
      io.err << "vey-dev-door: " << sanitize_line(ran.error()) << "\n";
      status = 1;
    } else {
      status = *ran;
    }
  } else {
    int got = 0;
    // Blocks until SIGINT or SIGTERM; status stays 0, so stopping this way counts as success.
    sigwait(&stop, &got);
  }
  (*door)->close();
  return status;
}

}  // namespace vey::devdoor
