/*
 * Text and geometry helpers with no toolkit calls. Widths come from a caller-supplied Measure, so
 * the same code serves any font. `wrap_lines` cuts text at newlines and hands each paragraph to
 * `wrap_paragraph`, which uses `fitting_start` to find how much fits; `elide` uses the same search
 * while leaving room for an ellipsis.
 */
#include "vey/ui/kit_layout.h"

#include <algorithm>

#include "vey/core/text.h"
#include "vey/core/unicode.h"

namespace vey::ui {

// Each '@' is doubled: "a@b" becomes "a@@b".
std::string escape_symbols(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

// A trailing newline ends the last line rather than starting another: "" and "a\n" give 1, and
// "a\nb" gives 2.
std::size_t line_count(std::string_view text) {
  if (text.empty()) return 1;
  std::size_t lines = static_cast<std::size_t>(std::ranges::count(text, '\n')) + 1;
  if (text.back() == '\n') --lines;
  return lines;
}

// Each line takes 17 pixels, at most 1000 lines are counted, and the total is held to 40–320. One
// line gives 40, and 30 lines give 320.
int message_text_height(std::size_t lines) {
  const std::size_t h = std::min<std::size_t>(lines, 1000) * 17;
  return static_cast<int>(std::clamp<std::size_t>(h, 40, 320));
}

namespace {

// Byte offsets where the characters of `text` end, in order.
std::vector<std::size_t> character_ends(std::string_view text) {
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size();) {
    // Each step takes at least one byte, so a byte that is not a whole character cannot stall the
    // loop.
    at += std::max<std::size_t>(1, utf8_character_at(text, at).size());
    ends.push_back(at);
  }
  return ends;
}

// The length in bytes of the longest start of `text` (whole characters) whose width, plus
// `extra` pixels, is at most `width`; 0 when not even one character fits.
std::size_t fitting_start(std::string_view text, int width, int extra, const Measure& measure) {
  const std::vector<std::size_t> ends = character_ends(text);
  // Widths grow with the length, so the last end that fits is found by halving.
  std::size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    // `mid` rounds up, so `lo = mid` always moves and the search ends. `lo` counts the characters
    // that fit; for "abc" the ends are 1, 2, 3.
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (measure(text.substr(0, ends[mid - 1])) + extra <= width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lo == 0 ? 0 : ends[lo - 1];
}

void wrap_paragraph(std::string_view rest, int width, const Measure& measure, std::vector<std::string>& lines) {
  if (rest.empty()) {
    lines.emplace_back();
    return;
  }
  while (!rest.empty()) {
    if (measure(rest) <= width) {
      lines.emplace_back(rest);
      return;
    }
    std::size_t fit = fitting_start(rest, width, 0, measure);
    // Each line gets at least one character, so a single character wider than the line cannot loop
    // forever.
    if (fit == 0) fit = std::max<std::size_t>(1, utf8_character_at(rest, 0).size());
    std::size_t cut = fit;
    std::size_t next = fit;
    // A space at or before the end of what fits is the better break.
    if (const std::size_t space = rest.substr(0, fit + 1).rfind(' ');
        space != std::string_view::npos && trim(rest.substr(0, space)).size() > 0) {
      cut = space;
      next = space;
    }
    std::string_view line = rest.substr(0, cut);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    rest.remove_prefix(next);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
}

}  // namespace

std::vector<std::string> wrap_lines(std::string_view text, int width, const Measure& measure) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    // Each newline starts a new paragraph. An empty text, or one ending in a newline, still yields
    // a final empty line.
    wrap_paragraph(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start), width,
                   measure, lines);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string elide(std::string_view text, int width, const Measure& measure) {
  if (measure(text) <= width) return std::string(text);
  constexpr std::string_view kEllipsis = "…";
  // If nothing fits beside the ellipsis, the result is the ellipsis alone.
  std::string_view kept = text.substr(0, fitting_start(text, width, measure(kEllipsis), measure));
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return std::string(kept) + std::string(kEllipsis);
}

Rect placement(const Rect& work, const Rect& current) {
  if (work.w <= 0 || work.h <= 0) return current;
  Rect r = current;
  // The window is centred across and placed a third of the way down; one bigger than the area is
  // pinned to its top-left. A 660 × 260 window on a 1920 × 1080 area at 0,0 lands at 630, 273.
  r.x = std::max(work.x, work.x + (work.w - current.w) / 2);
  r.y = std::max(work.y, work.y + (work.h - current.h) / 3);
  return r;
}

}  // namespace vey::ui
