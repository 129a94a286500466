// Lean output's capabilities: the output strings of the terminal's
// description, reduced to their literal parts once so that pricing and
// writing them needs no library call.
#include <termcap.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "video/lean/lean_internal.h"
#include "video/lean/lean_seam.h"

namespace tw::lean {

namespace {

// The termcap names lean output asks the description for.
const char *const cap_names[] = {"cm", "ho", "ch", "cv", "UP", "DO", "LE", "RI", "up", "nd",
                                 "le", "cr", "ce", "cl", "im", "ei", "ic", "IC", "SA", "RA",
                                 "rp", "cs", "sf", "SF", "sr", "SR", "al", "AL", "dl", "DL"};

bool has_padding(const std::string &s) { return s.find("$<") != std::string::npos; }

std::string expand(const std::string &cap, int col, int row) {
  const char *s = tgoto(cap.c_str(), col, row);
  return s != nullptr ? s : "";
}

Form plain(const std::string &s) {
  Form f;
  if (s.empty() || has_padding(s)) return f;
  f.pre = s;
  f.params = 0;
  f.fixed = static_cast<int>(s.size());
  f.seal();
  return f;
}

// The literal parts of a capability with decimal parameters, found from its
// expansion with values that cannot be mistaken for its own digits, and
// kept only when the parts reproduce the capability for other values.
Form parametric(const std::string &s, int params) {
  if (s.empty() || has_padding(s)) return {};
  constexpr int kRow = 1357, kCol = 2468;
  const std::string out = expand(s, kCol, kRow);
  for (int offset : {0, 1}) {
    const std::string row = std::to_string(kRow + offset), col = std::to_string(kCol + offset);
    const std::size_t r = out.find(row);
    if (r == std::string::npos) continue;
    Form f;
    f.params = params;
    f.offset = offset;
    if (params == 1) {
      f.pre = out.substr(0, r);
      f.post = out.substr(r + row.size());
    } else {
      const std::size_t c = out.find(col);
      if (c == std::string::npos) continue;
      f.col_first = c < r;
      const std::size_t first = std::min(r, c), second = std::max(r, c);
      f.pre = out.substr(0, first);
      f.mid = out.substr(first + row.size(), second - first - row.size());
      f.post = out.substr(second + col.size());
    }
    f.fixed = static_cast<int>(f.pre.size() + f.mid.size() + f.post.size());
    f.seal();
    bool same = true;
    for (const auto &[a, b] : {std::pair{0, 0}, std::pair{7, 42}, std::pair{99, 3}}) {
      std::string want;
      f.append(want, a, b);
      same = same && want == (params == 1 ? expand(s, 0, a) : expand(s, b, a));
    }
    if (same) return f;
  }
  return {};
}

// The repeat: its parameters are the character (as a byte) and the count.
Repeat repeat(const std::string &s) {
  if (s.empty() || has_padding(s)) return {};
  constexpr int kCount = 2468;
  const std::string out = expand(s, kCount, 'A');
  const std::size_t ch = out.find('A');
  if (ch == std::string::npos) return {};
  for (int offset : {0, -1}) {
    const std::string count = std::to_string(kCount + offset);
    const std::size_t n = out.find(count, ch + 1);
    if (n == std::string::npos) continue;
    Repeat r{out.substr(0, ch), out.substr(ch + 1, n - ch - 1), out.substr(n + count.size()),
             offset, true};
    bool same = true;
    for (const auto &[c, k] : {std::pair{'x', 10}, std::pair{'#', 200}, std::pair{'7', 3}}) {
      std::string want;
      r.append(want, c, k);
      same = same && want == expand(s, k, c);
    }
    if (same) return r;
  }
  return {};
}

}  // namespace

const Caps &caps() { return state.caps; }

void describe(const std::map<std::string, std::string> &strings, bool bce) {
  const auto get = [&](const char *name) {
    const auto it = strings.find(name);
    return it == strings.end() ? std::string() : it->second;
  };
  Caps c;
  c.cm = parametric(get("cm"), 2);
  c.ho = plain(get("ho"));
  c.ch = parametric(get("ch"), 1);
  c.cv = parametric(get("cv"), 1);
  c.up_n = parametric(get("UP"), 1);
  c.down_n = parametric(get("DO"), 1);
  c.left_n = parametric(get("LE"), 1);
  c.right_n = parametric(get("RI"), 1);
  c.up = plain(get("up"));
  c.right = plain(get("nd"));
  c.left = plain(get("le"));
  c.cr = plain(get("cr"));
  c.ce = plain(get("ce"));
  c.cl = plain(get("cl"));
  c.im = plain(get("im"));
  c.ei = plain(get("ei"));
  c.ic = plain(get("ic"));
  c.ic_n = parametric(get("IC"), 1);
  c.am_on = plain(get("SA"));
  c.am_off = plain(get("RA"));
  c.rep = repeat(get("rp"));
  c.region = parametric(get("cs"), 2);
  // Only the ECMA-48 form: without numbers it means the whole screen.
  if (c.region.usable() && c.region.pre == "\x1b[" && c.region.mid == ";" && c.region.post == "r" &&
      c.region.offset == 1 && !c.region.col_first)
    c.region_reset = c.region.pre + c.region.post;
  else
    c.region = {};
  c.index = plain(get("sf"));
  c.index_n = parametric(get("SF"), 1);
  c.reverse = plain(get("sr"));
  c.reverse_n = parametric(get("SR"), 1);
  c.insert_line = plain(get("al"));
  c.insert_lines = parametric(get("AL"), 1);
  c.delete_line = plain(get("dl"));
  c.delete_lines = parametric(get("DL"), 1);
  c.bce = bce;
  // Every number of a move has a digit at least, and a step repeated is
  // made at least once.
  const auto least = [](const Form &f) { return f.usable() ? f.fixed + f.params : kNever; };
  const int absolute = least(c.cm.usable() ? c.cm : kAnsiGoto);
  c.fewest_right =
      std::min({absolute, least(c.right_n), least(c.right),
                least(c.cr) + std::min(least(c.right_n), least(c.right)), least(c.ch)});
  c.fewest_left = std::min({absolute, least(c.left_n), least(c.left), least(c.cr), least(c.ch)});
  state.caps = std::move(c);
}

void read_description() {
  std::map<std::string, std::string> strings;
  // Without an area the library hands out its own copy, whatever its length.
  for (const char *cap : cap_names)
    if (const char *s = tgetstr(cap, nullptr)) strings[cap] = s;
  describe(strings, tgetflag("ut") != 0);
}

}  // namespace tw::lean
