/*
 * Builds the man pages of the four developer tools from one template. Each page is a ToolPage of
 * fixed wording plus the tool's own flag table. manual() writes the .TH header and then NAME,
 * SYNOPSIS, DESCRIPTION, OPTIONS and SEE ALSO in that order. tool_manuals pairs each page with its
 * file name. The version string appears only in the header.
 */
#include "tool_pages.h"

#include "dev_door.h"
#include "dev_origin_flags.h"
#include "pack_cli.h"
#include "roff.h"
#include "vey/relay/dev_relay_flags.h"

namespace vey::docgen {
namespace {

// The hand-written parts of one page; every view points at a string literal in tool_manuals.
struct ToolPage {
  std::string_view name;
  std::string_view summary;
  std::string_view synopsis;  // after the name
  // Each entry becomes its own .PP paragraph.
  std::vector<std::string_view> description;
};

// Flags is any range whose elements have name, value and help members, so each tool's table is
// used as it stands.
template <class Flags>
std::string manual(std::string_view version, const ToolPage& page, const Flags& flags) {
  std::string upper;
  // Only ASCII a-z are shifted, so "vey-pack" becomes "VEY-PACK". roff_text then keeps that dash a
  // hyphen because it sits inside the word.
  for (char c : page.name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  // The .TH fields are the title, section 1, an empty date, "vey {version}" as the source, and the
  // manual's name.
  std::string out = ".TH " + roff_text(upper) + " 1 \"\" \"vey " + std::string(version) + "\" \"User Commands\"\n";
  // The bold name makes every dash a minus, and \- separates it from the summary as a NAME line
  // needs.
  out += ".SH NAME\n" + roff_bold(page.name) + " \\- " + roff_text(page.summary) + "\n";
  out += ".SH SYNOPSIS\n" + roff_bold(page.name) + " " + roff_text(page.synopsis) + "\n";
  out += ".SH DESCRIPTION\n";
  for (std::string_view p : page.description) out += ".PP\n" + roff_text(p) + "\n";
  out += ".SH OPTIONS\n";
  for (const auto& f : flags) {
    // .TP makes a tagged paragraph: the bold flag and its italic value word form the tag, and the
    // help text is the indented body.
    out += ".TP\n" + roff_bold(f.name);
    if (!f.value.empty()) out += " " + roff_italic(f.value);
    out += "\n" + roff_text(f.help) + "\n";
  }
  // .BR sets the name bold and its section number roman; this list is the same on every tool page.
  out += ".SH \"SEE ALSO\"\n.BR vey (1),\n.BR vey\\-gui (1)\n";
  out += ".PP\n" + roff_text("The guide for game authors: /usr/share/doc/vey-dev/making-a-game.md") + "\n";
  return out;
}

}  // namespace

// Each synopsis leaves out the tool's name, which manual() puts in front. OPTIONS comes from each
// tool's own flag table, so it follows any change to that tool's flags.
std::vector<std::pair<std::string, std::string>> tool_manuals(std::string_view version) {
  return {
      {"vey-pack.1",
       manual(version,
              {"vey-pack",
               "write the depot document of a game's build folder",
               "DIR --slug S --build B --root URL [--exec PATH] [--arg A]… [--env K=V]… [--cwd P] [-o FILE] "
               "[--against DEPOT]",
               {"vey-pack walks a build folder and writes its depot document: every regular file with its SHA-256, "
                "size and executable bit, how the build starts, and the root its files are fetched from. It refuses "
                "what an install would refuse, with the install's own words, before anything is hashed, hashes on "
                "every core, and prints the depot digest that players' installs record.",
                "With --against, it prints what a player who has the earlier depot's build installed will fetch and "
                "keep, by the rules vey update uses."}},
              pack::kPackFlags)},
      {"vey-dev-door.1",
       manual(version,
              {"vey-dev-door",
               "the game door without a window, for developing a game",
               "[--ask | --allow N | --refuse] [--socket PATH] [--host URL] [-- GAME ARGS…]",
               {"vey-dev-door serves the door that vey-gui serves to the games it runs, on a terminal: games connect, "
                "say hello and ask for signatures as they would with the window client. Each consent request is "
                "shown with the prompt's words and choices and answered by typing 0, 1, 25 or 100, or answered at "
                "once by --allow N or --refuse.",
                "It offers to unlock the account on this machine first. After --, it runs the game with "
                "VEY_LAUNCHER_SOCKET set, closes when the game ends and exits with the game's status; without a "
                "game it serves until interrupted."}},
              devdoor::kDoorFlags)},
      {"vey-dev-origin.1",
       manual(version,
              {"vey-dev-origin",
               "a folder served as an origin on 127.0.0.1",
               "[--dir DIR] [--port N] [--port-file FILE] [--client-version V] [--relay URL]",
               {"vey-dev-origin serves a folder as the origin vey and vey-gui read: titles, depots and their files, "
                "for local play and for testing a game before it is published. It listens on 127.0.0.1 only and "
                "runs until interrupted."}},
              devorigin::kOriginFlags)},
      {"vey-dev-relay.1",
       manual(version,
              {"vey-dev-relay",
               "a relay on 127.0.0.1 for local play",
               "[--port N] [--cert-file FILE] [--port-file FILE] [--events FILE]",
               {"vey-dev-relay is a small relay for the hive, for local play and demos: secure WebSocket on "
                "127.0.0.1 with a certificate made at start, authentication before any event, events kept in "
                "memory. It runs until interrupted."}},
              relay::kRelayFlags)},
  };
}

}  // namespace vey::docgen
