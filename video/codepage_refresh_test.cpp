// Both refreshes with a code page on, read back by a terminal model that
// decodes what it gets as a UTF-8 or an ISO-8859-1 terminal does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "codepage/codepage_seam.h"
#include "term/term.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"
#include "video/testing/cells.h"
#include "video/testing/terminal_model.h"
#include "video/video.h"

// glibc 2.36's newlocale keeps the list it splits LOCPATH into; only the
// ISO-8859-1 cases set LOCPATH, and the leak is the C library's.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace {

using tw::codepage::kNone;
using Charset = TerminalModel::Charset;

// An environment variable set (null: unset) for a test's lifetime.
class Env {
 public:
  Env(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
      (void)setenv(name, value, 1);
    else
      (void)unsetenv(name);
  }
  ~Env() {
    if (old_)
      (void)setenv(name_, old_->c_str(), 1);
    else
      (void)unsetenv(name_);
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// A locale directory of the test's own with en_US.ISO-8859-1: a fresh
// machine has only C, C.UTF-8 and POSIX.
class Latin1Locale {
 public:
  static const std::string &dir() {
    static Latin1Locale locale;
    return locale.dir_;
  }
  ~Latin1Locale() {
    if (!dir_.empty()) (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

 private:
  Latin1Locale() {
    char path[] = "/tmp/tellwick-locale-XXXXXX";
    if (!mkdtemp(path)) return;
    const std::string made = path;
    if (std::system(("localedef -i en_US -f ISO-8859-1 '" + made + "/en_US.ISO-8859-1' " +
                     ">/dev/null 2>&1")
                        .c_str()) == 0)
      dir_ = made;
    else
      (void)std::system(("rm -rf '" + made + "'").c_str());
  }
  std::string dir_;
};

// The character of each byte as the page has it (on the PC pages the
// glyphs for 1-31 and 127), whatever the terminal.
int32_t character(const std::string &page, unsigned char b) {
  static std::map<std::string, std::unique_ptr<const tw::codepage::Tables>> pages;
  std::unique_ptr<const tw::codepage::Tables> &tables = pages[page];
  if (!tables) tables = tw::codepage::Tables::build(page, "UTF-8");
  return tables ? tables->shown(b) : kNone;
}

// What a terminal in this set shows for a cell of the page holding b.
char32_t expected(const std::string &page, unsigned char b, Charset charset) {
  const int32_t c = character(page, b);
  if (c == kNone) return U'?';
  if (charset == Charset::latin1 && c >= 0x80 && (c < 0xA0 || c > 0xFF)) return U'?';
  return static_cast<char32_t>(c);
}

const char kAttrs[] = {0x07, 0x1F, 0x70, 0x4E};

// Every cell gets a byte from 1 to 255 (each of them on every screen), laid
// out from `shift` on, and attributes that change every few cells, so that
// runs start and end in the middle of multi-byte characters' neighbours.
void fill_all(int shift) {
  const int rows = video_rows(), cols = video_cols();
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const int i = r * cols + c + shift;
      const char b = static_cast<char>(1 + i % 255);
      video_fill(&b, &kAttrs[(i / 7) % 4], 1, r, c);
    }
}

struct Case {
  int rows, cols;
  bool lean;
  Charset charset;
};

std::string name_of(const Case &c) {
  return std::to_string(c.cols) + "x" + std::to_string(c.rows) + (c.lean ? " lean" : " default") +
         (c.charset == Charset::utf8 ? " UTF-8" : " ISO-8859-1");
}

// The refresh under test on a CP437 screen, every byte it sends replayed
// through the model of a terminal of the locale's set. The terminal is an
// xterm as its description says (lean output takes its moves, repeats and
// erases from there).
class CodepageScreen {
 public:
  explicit CodepageScreen(const Case &c, const char *page = "CP437")
      : locpath_("LOCPATH", c.charset == Charset::latin1 ? Latin1Locale::dir().c_str() : nullptr),
        lc_all_("LC_ALL", c.charset == Charset::latin1 ? "en_US.ISO-8859-1" : "C.UTF-8"),
        term_("TERM", "xterm"),
        charset_(c.charset),
        page_(page) {
    term_describe();
    term_lean_output = c.lean ? 1 : 0;
    ok_ = term_set_codepage(page) == 0;
    model_.emplace(c.rows, c.cols, !term_no_auto_margin, true);
    model_->set_charset(c.charset);
    video_resize(c.rows, c.cols);
    model_->feed(out_.take());
  }
  bool ok() const { return ok_; }
  // Another page in force from the next refresh on.
  bool switch_to(const char *page) {
    page_ = page;
    return term_set_codepage(page) == 0;
  }
  // The bytes of one refresh, replayed through the model.
  std::string update() {
    video_update(0);
    std::string bytes = out_.take();
    model_->feed(bytes);
    return bytes;
  }
  // Empty when every cell shows its character in its own column and the
  // cursor stands where the screen has it, otherwise the first fault. The
  // bottom-right cell of a terminal that scrolls when it is written is
  // left out by the default refresh.
  std::string differences() const {
    if (!model_->errors().empty()) return "terminal: " + model_->errors().front();
    if (model_->scrolls() != 0) return "the terminal scrolled";
    const int rows = video_rows(), cols = video_cols();
    const std::string chars = video_testing::all_chars();
    std::string fault;
    for (int r = 0; r < rows && fault.empty(); ++r)
      for (int c = 0; c < cols && fault.empty(); ++c) {
        if (r == rows - 1 && c == cols - 1 && !term_no_auto_margin && !term_lean_output) continue;
        const auto b = static_cast<unsigned char>(chars[static_cast<std::size_t>(r * cols + c)]);
        const char32_t got = model_->cell(r, c).code, want = expected(page_, b, charset_);
        if (got != want)
          fault = "cell " + std::to_string(r) + "," + std::to_string(c) + " holding " +
                  std::to_string(b) + " shows U+" + std::to_string(got) + ", not U+" +
                  std::to_string(want);
      }
    if (!fault.empty()) return fault;
    int row = 0, col = 0;
    video_get_cursor(&row, &col);
    if (model_->row() != row || model_->col() != col)
      return "cursor at " + std::to_string(model_->row()) + "," + std::to_string(model_->col());
    return "";
  }

 private:
  term_testing::TermGuard guard_;
  Env locpath_, lc_all_, term_;
  term_testing::CapturedOutput out_;
  Charset charset_;
  std::string page_;
  bool ok_ = false;
  std::optional<TerminalModel> model_;
};

class CodepageRefresh : public ::testing::TestWithParam<Case> {};

// Every byte 1-255 in its own column after a full screen of them, a change
// of every row, a lone cell and scattered cells (which lean output reaches
// by moves or by writing the cells between again).
TEST_P(CodepageRefresh, EveryCharacterInItsOwnColumn) {
  const Case c = GetParam();
  if (c.charset == Charset::latin1) {
    ASSERT_FALSE(Latin1Locale::dir().empty()) << "localedef failed";
  }
  CodepageScreen screen(c);
  ASSERT_TRUE(screen.ok());
  const tw::codepage::Tables *tables = tw::codepage::active();
  ASSERT_NE(tables, nullptr);
  ASSERT_EQ(tables->terminal_kind(), c.charset == Charset::utf8
                                         ? tw::codepage::TerminalKind::utf8
                                         : tw::codepage::TerminalKind::single_byte);

  fill_all(0);
  video_set_cursor(c.rows / 2, c.cols / 3);
  screen.update();
  ASSERT_EQ(screen.differences(), "") << "full screen";

  fill_all(3);
  screen.update();
  ASSERT_EQ(screen.differences(), "") << "every row changed";

  const char x = static_cast<char>(0xC9);
  video_fill_chars(&x, 1, c.rows / 2, c.cols / 2);
  screen.update();
  ASSERT_EQ(screen.differences(), "") << "one cell";

  std::mt19937 rng(7);
  for (int step = 0; step < 5; ++step) {
    for (int n = 0; n < c.rows * c.cols / 16; ++n) {
      const char b = static_cast<char>(1 + rng() % 255);
      video_fill_chars(&b, 1, static_cast<int>(rng() % static_cast<unsigned>(c.rows)),
                       static_cast<int>(rng() % static_cast<unsigned>(c.cols)));
    }
    video_set_cursor(static_cast<int>(rng() % static_cast<unsigned>(c.rows)),
                     static_cast<int>(rng() % static_cast<unsigned>(c.cols)));
    screen.update();
    ASSERT_EQ(screen.differences(), "") << "scattered cells, step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, CodepageRefresh,
    ::testing::Values(Case{24, 80, false, Charset::utf8}, Case{24, 80, true, Charset::utf8},
                      Case{200, 500, false, Charset::utf8}, Case{200, 500, true, Charset::utf8},
                      Case{24, 80, false, Charset::latin1}, Case{24, 80, true, Charset::latin1},
                      Case{200, 500, false, Charset::latin1},
                      Case{200, 500, true, Charset::latin1}),
    [](const ::testing::TestParamInfo<Case> &info) {
      std::string name = name_of(info.param);
      for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

std::string at(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// The default refresh's bytes with a page on: its runs and moves as without
// one, each cell one character of the terminal's set; a change of page, or
// the switch turned off, rewrites every cell, which then shows the new
// page's character (or, off, goes out as the byte it is).
TEST(CodepageOutput, ExactBytesOfTheDefaultRefresh) {
  term_testing::TermGuard guard;
  Env lc_all("LC_ALL", "C.UTF-8");
  term_testing::CapturedOutput out;
  term_mono = 1;
  term_no_auto_margin = 1;
  video_resize(1, 8);
  ASSERT_EQ(out.take(), "\x1b[m" + at(0, 0) + "        " + at(0, 0));

  // A PC frame's corner and edge, "Caf\x82" and the bell: the bell would
  // ring, 0xCD 0xBB would read as one character U+037B.
  const char cells[] =
      "\xC9\xCD\xBB"
      "Caf\x82\x07";
  for (int c = 0; c < 8; ++c) video_fill_chars(&cells[c], 1, 0, c);
  ASSERT_EQ(term_set_codepage("CP437"), 0);
  video_update(0);
  EXPECT_EQ(out.take(), "\x1b[m" + at(0, 0) +
                            "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"
                            "Caf\xC3\xA9\xE2\x80\xA2" +
                            at(0, 0));

  const char cent = static_cast<char>(0x9B);  // CSI on a terminal of 8-bit controls
  video_fill_chars(&cent, 1, 0, 7);
  video_update(0);
  EXPECT_EQ(out.take(), "\x1b[m" + at(0, 7) + "\xC2\xA2" + at(0, 0));

  video_update(0);
  EXPECT_EQ(out.take(), at(0, 0));

  // CP1252: 0x82 and 0x9B are quotation marks.
  ASSERT_EQ(term_set_codepage("CP1252"), 0);
  video_update(0);
  EXPECT_EQ(out.take(), "\x1b[m" + at(0, 0) +
                            "\xC3\x89\xC3\x8D\xC2\xBB"
                            "Caf\xE2\x80\x9A\xE2\x80\xBA" +
                            at(0, 0));

  ASSERT_EQ(term_set_codepage(nullptr), 0);
  video_update(0);
  EXPECT_EQ(out.take(), "\x1b[m" + at(0, 0) +
                            "\xC9\xCD\xBB"
                            "Caf\x82\x9B" +
                            at(0, 0));
  video_update(0);
  EXPECT_EQ(out.take(), at(0, 0));
}

// A change of page between refreshes redraws every cell in both refreshes,
// though the planes are as they were.
TEST(CodepageOutput, AnotherPageRedrawsTheScreen) {
  for (const bool lean : {false, true}) {
    SCOPED_TRACE(lean ? "lean" : "default");
    CodepageScreen screen({24, 80, lean, Charset::utf8}, "CP1252");
    ASSERT_TRUE(screen.ok());
    fill_all(0);
    screen.update();
    ASSERT_EQ(screen.differences(), "");
    ASSERT_TRUE(screen.switch_to("CP437"));
    screen.update();
    EXPECT_EQ(screen.differences(), "");
    ASSERT_TRUE(screen.switch_to("KOI8-R"));
    screen.update();
    EXPECT_EQ(screen.differences(), "");
  }
}

// Lean output's bounds hold per changed cell: a cell of three bytes in
// UTF-8 costs two bytes more than one of ASCII in the same place, the moves
// and attributes the same.
TEST(CodepageOutput, LeanPaysOnlyForTheCharactersBytes) {
  for (const auto &[rows, cols] : {std::pair{24, 80}, std::pair{200, 500}}) {
    std::string sent[2];
    for (const char ch : {'x', static_cast<char>(0xC9)}) {
      CodepageScreen screen({rows, cols, true, Charset::utf8});
      ASSERT_TRUE(screen.ok());
      fill_all(0);
      (void)screen.update();
      video_fill_chars(&ch, 1, rows / 2, cols / 2);
      sent[ch == 'x' ? 0 : 1] = screen.update();
      ASSERT_EQ(screen.differences(), "");
    }
    EXPECT_EQ(sent[1].size(), sent[0].size() + 2) << rows << "x" << cols;
  }
}

}  // namespace
