// The inspector's options with the real binary: without a terminal
// (--decode, --replay, --help), on a pseudo-terminal (nothing touched before
// a refusal) and in tmux (record and replay, a recording made by asciinema,
// the TERM hint, the coverage sheet, the --bytes lines).
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/testing/tmux.h"

namespace {

using e2e::program;
using e2e::quote;
using e2e::Result;
using e2e::run;
using e2e::slurp;
using e2e::TempDir;

// Splits text at its newlines and cuts the blanks at the end of each line, so a screen row padded
// to the full width compares equal to its bare text. A blank line in the middle stays as an empty
// string, which keeps row numbers right; a newline at the very end adds no element.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    v.push_back(l);
  }
  return v;
}

// printf-style bytes to the program's standard input.
std::string decode(const std::string &printf_bytes, const std::string &options = "",
                   const std::string &env = "TERM=xterm") {
  // The bytes go through the shell's printf, so "\\033" in a test becomes the escape byte there,
  // and a percent sign would have to be doubled. The options and env stand unquoted in the command
  // on purpose: "-b -m" splits into two options and "TERM=xterm LC_ALL=C.UTF-8" into two
  // assignments. The exit status is dropped.
  return run("printf " + quote(printf_bytes) + " | env " + env + " " + program() + " --decode " +
             options)
      .out;
}

// An extended code is shown twice, whole and as an offset from 256: 328 is 256+ 72. A code below
// 256 leaves the second column blank. Without --modern the backquote reads as Esc, a newline as
// Enter (13) and the byte 127 as Delete (339).
TEST(Decode, EachByteStringGivesItsLines) {
  const struct {
    const char *bytes;
    std::string lines;
  } cases[] = {
      {"\\033[A", " 328 : 256+ 72 : [up] (Up)\n"},
      {"ab", "  97 :         : [a] (a)\n  98 :         : [b] (b)\n"},
      {"\\033", "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket] (Esc)\n"},
      {"`\\n\\177",
       "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket] (Esc)\n"
       "  13 :         : [ctrl-m] [enter] [numenter] (Enter)\n"
       " 339 : 256+ 83 : [delete] [numdelete] (Delete)\n"},
      {"\\033OA", " 328 : 256+ 72 : [up] (Up)\n"},  // TERM=xterm's termcap string
      {"\\033a\\033[Z\\033[1;5A",
       " 286 : 256+ 30 : [alt-a] (Alt-A)\n"
       " 341 : 256+ 85 : [shift-f2] (Shift-F2)\n"
       "   0 :         : \n"},
      // An ESC late in a sequence begins the next key.
      {"\\033[1\\033[A", "   0 :         : \n 328 : 256+ 72 : [up] (Up)\n"},
      // No terminal session: the Ctrl-Z byte stops nothing.
      {"\\032\\000x", "   0 :         : \n   0 :         : \n 120 :         : [x] (x)\n"},
  };
  // The output is compared untrimmed here, so the blank after the last colon of a line for code 0
  // is part of what is expected.
  for (const auto &c : cases) EXPECT_EQ(decode(c.bytes), c.lines) << c.bytes;
  // With --modern: today's forms, and a Ctrl-C report is its key, no signal.
  EXPECT_EQ(decode("\\033[1;5A\\033[Z\\033[99;5u", "--modern"),
            " 397 : 256+141 : [ctrl-up] (Ctrl-Up)\n 271 : 256+ 15 : [shift+tab] (Shift+Tab)\n"
            "   3 :         : [ctrl-c] (Ctrl-C)\n");
  // decode() returns the text alone, so the status is checked with a run of its own; a pipeline's
  // status is that of its last command, the program.
  EXPECT_EQ(run("printf x | " + program() + " --decode").status, 0);
}

// Code 0 stands for several different things, and --bytes is what tells them apart: a NUL byte,
// the suspension key and two sequences without a code all give 0 here, each with its own reason.
TEST(Decode, BytesLinesSayWhyACodeIsZero) {
  const std::vector<std::string> lines =
      lines_of(decode("\\000\\032\\033[1;5A\\033[200~\\303\\251", "--bytes"));
  // Six lines: one for each of the four inputs that give 0, and two for é, whose UTF-8 bytes are
  // two keys when no code page is set. The assertion must be fatal, as the indexes below would
  // otherwise run past the end.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "   0 :         : ^@           0 ms  none  a NUL byte");
  EXPECT_EQ(lines[1], "   0 :         : ^Z           0 ms  none  the suspension (Ctrl-Z)");
  // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of the
  // line is left free but for the advice checked next.
  EXPECT_EQ(lines[2].rfind("   0 :         : \\e[1;5A      0 ms  none  unknown sequence CSI 1;5 A: "
                           "Ctrl+Up as xterm sends it",
                           0),
            0u)
      << lines[2];
  EXPECT_NE(lines[2].find("tellwick --modern reads it"), std::string::npos) << lines[2];
  EXPECT_EQ(
      lines[3].rfind("   0 :         : \\e[200~      0 ms  none  unknown sequence CSI 200 ~", 0),
      0u)
      << lines[3];
  EXPECT_EQ(lines[4], " 195 :         : \\xc3         0 ms  byte  \xc3");
  // The second byte completes the character, so its line can name it: the low five bits of 0xc3
  // give 3 and the low six of 0xa9 give 0x29, and 3 * 64 + 0x29 is 0xE9.
  EXPECT_EQ(lines[5], " 169 :         : \\xa9         0 ms  byte  \xa9  U+00E9 \xc3\xa9");
  // Up comes in both its forms and gives the same code, while the source column differs: the first
  // matches the termcap string ku, the second the built-in table.
  const std::vector<std::string> termcap = lines_of(decode("\\033OA\\033[A\\033x", "-b"));
  ASSERT_EQ(termcap.size(), 3u);
  EXPECT_EQ(termcap[0], " 328 : 256+ 72 : \\eOA         0 ms  termcap ku  [up] (Up)");
  EXPECT_EQ(termcap[1], " 328 : 256+ 72 : \\e[A         0 ms  built-in  [up] (Up)");
  EXPECT_EQ(termcap[2], " 301 : 256+ 45 : \\ex          0 ms  alt table  [alt-x] (Alt-X)");
  // With --modern the source column names the kind of terminal whose form matched. In the last
  // report 97 is the letter a and the 5 is one plus 4 for Ctrl, which gives code 1, the same as
  // the Ctrl-A byte.
  const std::vector<std::string> modern =
      lines_of(decode("\\033[1;5A\\033\\033[11~\\033[97;5u", "-b -m"));
  ASSERT_EQ(modern.size(), 3u);
  EXPECT_EQ(modern[0], " 397 : 256+141 : \\e[1;5A      0 ms  modern xterm  [ctrl-up] (Ctrl-Up)");
  EXPECT_EQ(modern[1],
            " 360 : 256+104 : \\e\\e[11~     0 ms  modern rxvt-unicode  [alt-f1] (Alt-F1)");
  EXPECT_EQ(modern[2], "   1 :         : \\e[97;5u     0 ms  modern kitty  [ctrl-a] (Ctrl-A)");
}

// With a code page the lines show a code's character in the output's set,
// in a UTF-8 locale and in a single-byte one.
TEST(Decode, CodePageGivesOneKeyPerCharacter) {
  // CP437 has é at 130, so its two bytes become one key, printed again as UTF-8. The euro sign is
  // not in that set, and Alt with ü has no code, so both give 0; lines_of cuts the blank after
  // their last colon.
  EXPECT_EQ(lines_of(decode("\\303\\251\\342\\202\\254\\033\\303\\274", "-c CP437",
                            "TERM=xterm LC_ALL=C.UTF-8")),
            (std::vector<std::string>{" 130 :         : \xc3\xa9",
                                      "   0 :         :", "   0 :         :"}));
  // The same input with --bytes tells the two zeros apart, and the long spelling of -c is tried
  // along the way.
  const std::vector<std::string> bytes =
      lines_of(decode("\\303\\251\\342\\202\\254\\033\\303\\274", "-b --codepage CP437",
                      "TERM=xterm LC_ALL=C.UTF-8"));
  ASSERT_EQ(bytes.size(), 3u);
  EXPECT_NE(bytes[0].find("code page  \xc3\xa9  U+00E9"), std::string::npos) << bytes[0];
  EXPECT_NE(bytes[1].find("U+20AC is not in CP437"), std::string::npos) << bytes[1];
  EXPECT_NE(bytes[2].find("Alt with U+00FC, which no code names"), std::string::npos) << bytes[2];
  // A terminal in ISO-8859-1 sends é as one byte, and reads the line so.
  EXPECT_EQ(lines_of(decode("\\351", "-c CP437", "TERM=xterm LC_ALL=en_US.ISO-8859-1")),
            (std::vector<std::string>{" 130 :         : \xe9"}));
  // The environment's code page counts as it does live.
  EXPECT_EQ(lines_of(decode("\\303\\251", "", "TERM=xterm LC_ALL=C.UTF-8 TELLWICK_CODEPAGE=CP437")),
            (std::vector<std::string>{" 130 :         : \xc3\xa9"}));
}

// The forms of further terminals, the keys of other layouts and, with
// --events, what the kitty protocol's further flags report.
TEST(Decode, FurtherFormsLayoutsAndEvents) {
  // Eleven keys. The parameter is one plus the modifiers, so 3 is Alt (1 + 2) and 5 is Ctrl (1 +
  // 4). The strings ending in 0;5u and 5u are two forms of one key and both give 399; the last key
  // is an escape before a backspace byte.
  const std::string further =
      "\\033O0;3j\\033O0;3m\\033O0;3k\\033O0;3o"
      "\\033O0;5j\\033O0;5m\\033O0;5k\\033O0;5o\\033O0;5u\\033O5u\\033\\010";
  EXPECT_EQ(decode(further, "--modern"),
            " 311 : 256+ 55 : [alt-numasterisk] (Alt-num*)\n"
            " 330 : 256+ 74 : [alt-numminus] (Alt-num-)\n"
            " 334 : 256+ 78 : [alt-numplus] (Alt-num+)\n"
            " 420 : 256+164 : [alt-numslash] (Alt-num/)\n"
            " 406 : 256+150 : [ctrl-numasterisk] (Ctrl-num*)\n"
            " 398 : 256+142 : [ctrl-numminus] (Ctrl-num-)\n"
            " 400 : 256+144 : [ctrl-numplus] (Ctrl-num+)\n"
            " 405 : 256+149 : [ctrl-numslash] (Ctrl-num/)\n"
            " 399 : 256+143 : [ctrl-gold] (Ctrl-Gold)\n"
            " 399 : 256+143 : [ctrl-gold] (Ctrl-Gold)\n"
            " 270 : 256+ 14 : [alt-backspace] (Alt-Backspace)\n");
  // Without --modern the described tables stand.
  const std::string plain = decode(further);
  // Just the modified names are ruled out: what the plain tables make of these bytes instead is
  // not pinned down here.
  EXPECT_EQ(plain.find("[alt-"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("[ctrl-"), std::string::npos) << plain;

  // In the kitty form the third colon field is the key at that place on the standard layout, and
  // the second is empty here. So 1089::99 with 5 is a Cyrillic letter on the C key and reads as
  // Ctrl-C, and 38::49 with 3 is an ampersand on the 1 key and reads as Alt-1.
  EXPECT_EQ(decode("\\033[1089::99;5u\\033[1081::113;3u\\033[246::59;3u\\033[38::49;3u", "-m"),
            "   3 :         : [ctrl-c] (Ctrl-C)\n"
            " 272 : 256+ 16 : [alt-q] (Alt-Q)\n"
            " 295 : 256+ 39 : [alt-semicolon] [alt-colon] (Alt-;)\n"
            " 376 : 256+120 : [alt-1] [alt-exclamation] (Alt-1)\n");
  // xterm's form has one field for the character and none for the key's place, so Ctrl with 1089
  // (0x441) cannot be turned into a key, and the line has to say why.
  const std::vector<std::string> why = lines_of(decode("\\033[27;5;1089~", "-m -b"));
  ASSERT_EQ(why.size(), 1u);
  EXPECT_NE(why[0].find("Ctrl with U+0441: the terminal does not say which key; terminals with "
                        "the kitty protocol's alternate keys do"),
            std::string::npos)
      << why[0];

  // The number after the modifier's colon is the event: 2 a repeat, 3 a release, none a press.
  // 57441 is the left Shift key. The eight reports give eight lines with --events; without it the
  // press and release of Shift and the release of A drop out, which leaves five.
  const std::string events =
      "\\033[57441;2u\\033[97:65;2;65u\\033[97;2:2;65u\\033[97;2:3u"
      "\\033[57441;1:3u\\033[13u\\033[127u\\033[96u";
  EXPECT_EQ(decode(events, "-m --events"),
            "   0 :         : Left Shift\n"
            "  65 :         : [A] (Shift-A)\n"
            "  65 :         : [A] (Shift-A)  repeat\n"
            "  65 :         : [A] (Shift-A)  release\n"
            "   0 :         : Left Shift  release\n"
            "  13 :         : [ctrl-m] [enter] [numenter] (Enter)\n"
            " 339 : 256+ 83 : [delete] [numdelete] (Delete)\n"
            "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket] (Esc)\n");
  // Without --events, as the library's key reader: a repeat is its key
  // again, the rest no key; the sheet counts presses only.
  EXPECT_EQ(decode(events, "-m"),
            "  65 :         : [A] (Shift-A)\n"
            "  65 :         : [A] (Shift-A)\n"
            "  13 :         : [ctrl-m] [enter] [numenter] (Enter)\n"
            " 339 : 256+ 83 : [delete] [numdelete] (Delete)\n"
            "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket] (Esc)\n");
  // F5 comes as a repeat and a release, and Up as a release, so neither counts; the one press is
  // the last sequence. Counting every event would give 3.
  const std::string sheet =
      decode("\\033[15;1:2~\\033[15;1:3~\\033[1;1:3A\\033[3~", "-m --events --coverage");
  EXPECT_NE(sheet.find("\nExtended codes seen: 1 of 145\n"), std::string::npos) << sheet;
}

TEST(Decode, CoverageSheetAfterTheLines) {
  // Four sequences but three codes: \e[1;3A has no code without --modern, so F1, Alt-A and PgUp
  // are what the sheet counts.
  const std::string out = decode("\\033OP\\033[1;3A\\033a\\033[5~", "--coverage");
  EXPECT_NE(out.find("[f1] (F1)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nExtended codes seen: 3 of 145\n"), std::string::npos) << out;
  // The newlines on both sides make this a match of the whole row: PgUp is marked in its first
  // column and in no other.
  EXPECT_NE(out.find("\n  PgUp    x    .    .\n"), std::string::npos) << out;
}

TEST(Options, HelpVersionAndBadCommandLines) {
  const Result help = run(program() + " --help", true);
  EXPECT_EQ(help.status, 0);
  for (const char *o :
       {"--modern", "--events", "--bytes", "--codepage NAME", "--lean", "--coverage",
        "--record FILE", "--force", "--replay FILE", "--decode", "--help", "--version"})
    EXPECT_NE(help.out.find(o), std::string::npos) << o;
  const Result version = run(program() + " --version", true);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("tellwick ", 0), 0u);
  // Besides unknown options and a stray word, the list holds two modes that exclude each other,
  // and --events without the --modern it goes with in the other tests.
  for (const char *bad : {"--bogus", "-q", "extra", "--decode --replay f", "--events"}) {
    // Two runs keep the streams apart: this one drops the errors to show that standard output
    // stays empty.
    const Result out = run(program() + " " + bad + " 2>/dev/null");
    EXPECT_EQ(out.status, 2) << bad;
    EXPECT_EQ(out.out, "") << bad;
    // The order of the redirections matters: the errors are pointed at the pipe first, then
    // standard output is dropped. The other way round both would go to /dev/null and the usage
    // text would be lost.
    const Result err = run(program() + " " + bad + " 2>&1 >/dev/null");
    EXPECT_NE(err.out.find("usage: tellwick"), std::string::npos) << bad;
  }
}

// On a terminal: what must not touch it leaves it exactly as it was.
using Untouched = TempDir;

TEST_F(Untouched, HelpAndRefusalsWriteOnlyTheirText) {
  // The stream is a temporary, so the text is written and the file closed before the first case
  // runs.
  std::ofstream(file("old.cast")) << "keep";
  const struct {
    std::string args;
    int status;
    std::string text;
  } cases[] = {
      {"--help", 0, "tellwick - show what the keyboard sends"},
      {"--version", 0, "tellwick 1."},
      {"--bogus", 2, "usage: tellwick"},
      {"--record " + quote(file("old.cast")), 2, file("old.cast") + " exists; --force replaces it"},
      {"--record " + quote(dir_) + " --force", 2, "cannot record to " + dir_ + ": Is a directory"},
      {"--record " + quote(file("none/x.cast")), 2, "No such file or directory"},
      {"--codepage NOPE437", 2, "tellwick: unknown code page NOPE437"},
      {"-c UTF-8", 2, "tellwick: unknown code page UTF-8"},
      {"--codepage list", 0, "CP437"},
  };
  for (const auto &c : cases) {
    e2e::Options o;
    // sh takes the word that follows its script as $0, here the program's path. With exec the
    // program replaces the shell, so the status seen is its own. The script is parsed by the
    // shell, which is why paths inside args are quoted.
    o.wrapper = {"sh", "-c", "exec \"$0\" " + c.args};
    e2e::Tellwick t(o);
    EXPECT_EQ(t.wait_exit(), c.status) << c.args;
    EXPECT_NE(t.output().find(c.text), std::string::npos) << c.args << "\n" << t.output();
    // Without a single escape byte in the output, no control sequence can have reached the
    // terminal; the modes are compared separately, since changing them writes nothing.
    EXPECT_EQ(t.output().find('\x1b'), std::string::npos) << c.args;
    EXPECT_EQ(t.output().find("Tellwick 1"), std::string::npos) << "no banner: " << c.args;
    EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes())) << c.args;
  }
  // A refused recording must not have truncated the file before it noticed that it exists.
  EXPECT_EQ(slurp(file("old.cast")), "keep");
}

TEST_F(Untouched, AFullDiskStopsTheRecordingTheInspectorGoesOn) {
  e2e::Options o;
  // /dev/full opens like any file but fails each write for lack of space, so the failure comes
  // after the checks on the command line. It exists already, hence --force.
  o.wrapper = {"sh", "-c", "exec \"$0\" --record /dev/full --force"};
  e2e::Tellwick t(o);
  ASSERT_TRUE(t.wait_for("Press keys to see")) << t.output();
  t.send("a");
  ASSERT_TRUE(t.wait_for("[a] (a)")) << t.output();
  // X leads to the wait for a last key, and z ends that wait. The status is 1 although the
  // inspector was left in the normal way, so a script can tell that the recording is incomplete.
  t.send("X");
  t.send("z");
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_NE(
      t.output().find("tellwick: the recording to /dev/full stopped: No space left on device"),
      std::string::npos)
      << t.output();
}

// A disk that fills up mid-recording (a file size limit of 512 bytes, its
// signal ignored): the recording stops, and what it holds are whole events
// that replay without an error.
TEST_F(Untouched, AFullDiskLeavesARecordingOfWholeEventsThatReplays) {
  const std::string cast = file("limited.cast");
  e2e::Options o;
  // An ignored signal stays ignored across exec. With the default action the write past the limit
  // would kill the program; ignored, the write fails with "File too large" and the program can
  // report it.
  o.wrapper = {"sh", "-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" --record " + quote(cast)};
  e2e::Tellwick t(o);
  ASSERT_TRUE(t.wait_for("Press keys to see")) << t.output();
  std::string lines;
  for (char c = 'a'; c <= 'z'; ++c) {
    const std::size_t mark = t.output().size();
    t.send(std::string(1, c));
    const std::string code = std::to_string(c);
    // Builds the line a replay should print, with the code set to four columns: a is 97 and gets
    // two blanks, d is 100 and gets one.
    const std::string line =
        std::string(4 - code.size(), ' ') + code + " :         : [" + c + "] (" + c + ")";
    ASSERT_TRUE(t.wait_for(std::string("[") + c + "] (" + c + ")", mark)) << t.output();
    lines += line + "\n";
  }
  t.send("X");
  ASSERT_TRUE(t.wait_for("Press any key to exit")) << t.output();
  t.send("z");
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_NE(t.output().find("the recording to " + cast + " stopped: File too large"),
            std::string::npos)
      << t.output();

  const Result r = run(program() + " --replay " + quote(cast) + " 2>" + quote(file("err")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(slurp(file("err")), "");
  EXPECT_FALSE(r.out.empty());
  // The replay must be a beginning of the typed keys' lines: not empty, nothing altered or
  // skipped, and, by the next check, shorter than the whole, which shows that the limit did cut
  // the recording.
  EXPECT_TRUE(lines.starts_with(r.out)) << r.out;
  EXPECT_LT(r.out.size(), lines.size());
}

// A program ended during start-up (here held up by a first refresh that the
// terminal does not take) leaves a valid recording without events: it
// replays to nothing, with status 0.
TEST_F(Untouched, AnEndDuringStartUpLeavesAnEmptyRecording) {
  // SIGKILL leaves the program no chance to finish the file, so whatever makes the recording valid
  // has to be on disk before the first refresh.
  for (const int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    // A file for each signal: without --force the second run would be refused because the first
    // one's recording exists.
    const std::string cast = file((std::string(sigabbrev_np(sig)) + ".cast").c_str());
    e2e::Options o;
    // 300 rows of 1000 columns make the first refresh far larger than what a terminal buffers
    // unread, so the program blocks in its write.
    o.rows = 300;
    o.cols = 1000;
    o.wrapper = {"sh", "-c", "exec \"$0\" --record " + quote(cast)};
    e2e::Tellwick t(o);
    // Nothing is read from the terminal until the program has ended.
    bool waits = false;
    for (const long long end = e2e::now_ms() + e2e::kTimeoutMs; !waits && e2e::now_ms() < end;) {
      // Empty means that the state cannot be read on this system, which skips the test; false
      // means not there yet, and the loop asks again until the deadline.
      const std::optional<bool> in_write = e2e::sleeps_in_write(t.pid());
      if (!in_write) GTEST_SKIP() << "/proc/PID/syscall cannot be read here";
      waits = *in_write;
      if (!waits) usleep(2000);
    }
    ASSERT_TRUE(waits) << "the program never waited on the terminal";
    kill(t.pid(), sig);
    // An end by signal counts as 128 plus its number: 137 for SIGKILL and 143 for SIGTERM.
    EXPECT_EQ(t.wait_exit(), 128 + sig);
    const Result r = run(program() + " --replay " + quote(cast) + " 2>" + quote(file("err")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(slurp(file("err")), "");
  }
}

// --lean reaches the refresh: the same keys cost fewer bytes, and the
// screen still shows them.
TEST(Lean, TheSameKeysCostFewerBytes) {
  std::size_t sizes[2] = {};
  for (const bool lean : {false, true}) {
    e2e::Options o;
    if (lean) o.wrapper = {"sh", "-c", "exec \"$0\" --lean"};
    e2e::Tellwick t(o);
    ASSERT_TRUE(t.wait_for("Press keys to see")) << t.output();
    // Measured from here, the size leaves out the first screen and covers just what one key costs.
    const std::size_t start = t.output().size();
    t.send("a");
    ASSERT_TRUE(t.wait_for("[a] (a)", start)) << t.output();
    // The awaited text can arrive before the end of its refresh; the size is taken once the output
    // has gone quiet, or the rest would be missed.
    t.settle(100);
    // The flag is the index: 0 holds the ordinary refresh and 1 the lean one.
    sizes[lean] = t.output().size() - start;
    t.send("X");
    t.send("z");
    EXPECT_EQ(t.wait_exit(), 0);
  }
  EXPECT_LT(sizes[1], sizes[0]);
}

// Replay without a terminal: every input event, the bad files.
using Replay = TempDir;

TEST_F(Replay, BadRecordingsGiveTheLineAndStatusTwoAfterTheKeys) {
  std::ofstream(file("broken.cast")) << "{\"version\": 2, \"width\": 80, \"height\": 24}\n"
                                        "[0.1, \"i\", \"a\"]\n[0.2, \"i\", \"b\"";
  const Result broken =
      run(program() + " --replay " + quote(file("broken.cast")) + " 2>" + quote(file("err")));
  EXPECT_EQ(broken.status, 2);
  EXPECT_EQ(broken.out, "  97 :         : [a] (a)\n");
  EXPECT_EQ(slurp(file("err")),
            "tellwick: " + file("broken.cast") + ":3: the recording breaks off in an event\n");

  // The length is given because the bytes contain NULs, at which a plain conversion would stop: 1
  // + 3 + 3 + 2 is 9. The literal is split after \x7f since the E would otherwise be read as a
  // further hex digit.
  std::ofstream(file("binary.cast"), std::ios::binary) << std::string(
      "\x7f"
      "ELF\x02\x01\x01\0\0",
      9);
  const struct {
    std::string path, error;
  } cases[] = {
      {file("missing.cast"),
       "tellwick: cannot open " + file("missing.cast") + ": No such file or directory\n"},
      {dir_, "tellwick: " + dir_ + ": cannot read: Is a directory\n"},
      {file("binary.cast"),
       "tellwick: " + file("binary.cast") +
           ":1: not an asciicast v2 or v3 recording (the first line is no JSON object)\n"},
      {"/dev/null", "tellwick: /dev/null:1: empty, not an asciicast recording\n"},
  };
  for (const auto &c : cases) {
    const Result r = run(program() + " --replay " + quote(c.path) + " 2>" + quote(file("err")));
    EXPECT_EQ(r.status, 2) << c.path;
    EXPECT_EQ(r.out, "") << c.path;
    EXPECT_EQ(slurp(file("err")), c.error) << c.path;
  }
}

// In version 3 a time is the interval since the previous event. A lone escape has a longer limit
// than a begun sequence: a after 500 ms still makes Alt-A, while after 700 ms Esc and a are two
// keys.
TEST_F(Replay, TheRecordedTimesDecideAsTheyDidLive) {
  // ESC [ with A 100 ms later: the limit of 60 ms ends the sequence first.
  std::ofstream(file("split.cast")) << "{\"version\": 3, \"term\": {\"cols\": 80, \"rows\": 24}}\n"
                                       "[0.0, \"i\", \"\\u001b[\"]\n[0.1, \"i\", \"A\"]\n"
                                       "[0.0, \"i\", \"\\u001b\"]\n[0.5, \"i\", \"a\"]\n"
                                       "[1.0, \"i\", \"\\u001b\"]\n[0.7, \"i\", \"a\"]\n";
  EXPECT_EQ(run(program() + " --replay " + quote(file("split.cast"))).out,
            " 282 : 256+ 26 : [alt-lrbracket] [alt-lcbracket] (Alt-[)\n"
            "  65 :         : [A] (Shift-A)\n"
            " 286 : 256+ 30 : [alt-a] (Alt-A)\n"
            "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket] (Esc)\n"
            "  97 :         : [a] (a)\n");
}

class Tmux : public e2e::TmuxShell {
 protected:
  Tmux() : TmuxShell("tellwick-insp", " LANG=C.UTF-8") {}

  std::vector<std::string> rows() { return lines_of(screen()); }
  // Sends a key and waits for its line, so that keys never run together.
  void press(const std::string &key, const std::string &shown) {
    keys(key);
    // A fatal assertion leaves just this helper, not the test that called it, so after a failed
    // press the test runs on and may report further failures.
    ASSERT_TRUE(wait_screen(shown)) << key << "\n" << screen();
  }
};

TEST_F(Tmux, RecordThenReplayGivesTheLinesDrawnLive) {
  start(80, 24);
  // The echo after the program gives the test a text to wait for. The typed command holds
  // "status=$?", so its own echo on the screen cannot be taken for "status=0".
  line(program() + " --record " + quote(file("keys.cast")) + "; echo status=$?");
  ASSERT_TRUE(wait_screen("Press keys to see")) << screen();
  for (const auto &[key, shown] : {std::pair{"F1", "(F1)"},
                                   {"Up", "(Up)"},
                                   {"M-a", "(Alt-A)"},
                                   {"q", "(q)"},
                                   {"BSpace", "(Delete)"},
                                   {"Enter", "(Enter)"},
                                   {"Home", "(Home)"},
                                   {"Escape", "(Esc)"}})
    press(key, shown);
  // ESC [ and, later than 60 ms, A: two keys live, and so in the replay.
  type("\x1b[");
  // Seeing Alt-[ on the screen proves that the time limit has passed, so the A that follows cannot
  // join the sequence.
  ASSERT_TRUE(wait_screen("(Alt-[)")) << screen();
  type("A");
  ASSERT_TRUE(wait_screen("(Shift-A)")) << screen();
  // A character typed in UTF-8: its two byte keys, recorded as the text.
  type("\xc3\xa9");
  ASSERT_TRUE(wait_screen(" 169 :")) << screen();
  // Two keys that come in one read: one event, as they were read.
  type("xy");
  ASSERT_TRUE(wait_screen("(y)")) << screen();
  type("X");
  ASSERT_TRUE(wait_screen("Press any key to exit")) << screen();
  std::vector<std::string> live;
  for (const std::string &r : rows()) {
    // On the screen the key lines are indented by five columns more than in a replay; cutting
    // these makes the two comparable and also picks the key lines out from the other rows.
    if (r.rfind("     ", 0) == 0 && r.find(" : ") != std::string::npos) live.push_back(r.substr(5));
  }
  type("z");
  ASSERT_TRUE(wait_screen("status=0")) << screen();
  // Eight named keys, Alt-[ and A, two bytes of é, x, y and X make 15. The bytes of é therefore
  // stand at indexes 10 and 11.
  ASSERT_EQ(live.size(), 15u) << screen();
  // The lines of the two bytes show each byte itself, which the terminal
  // cannot show alone: compared by their code part only.
  for (const std::size_t i : {10u, 11u}) live[i] = live[i].substr(0, 16);

  // The replay gets the TERM that the recording was made under, so that the same termcap strings
  // apply.
  const Result replay = run("TERM=screen " + program() + " --replay " + quote(file("keys.cast")));
  EXPECT_EQ(replay.status, 0);
  std::vector<std::string> expected = live;
  // The z was typed after the screen had been read, but it was recorded like the other keys, so
  // the replay has one line more.
  expected.push_back(" 122 :         : [z] (z)");
  std::vector<std::string> replayed = lines_of(replay.out);
  ASSERT_EQ(replayed.size(), expected.size()) << replay.out;
  // Sixteen characters reach up to the second colon, as in " 169 :         :", and leave out the
  // byte itself.
  for (const std::size_t i : {10u, 11u}) replayed[i] = replayed[i].substr(0, 16);
  EXPECT_EQ(replayed, expected) << slurp(file("keys.cast"));
  const std::string cast = slurp(file("keys.cast"));
  EXPECT_NE(cast.find(",\"i\",\"\xc3\xa9\"]\n"), std::string::npos) << cast;
  EXPECT_NE(cast.find(",\"i\",\"xy\"]\n"), std::string::npos) << cast;
  EXPECT_EQ(cast.find("tellwick_input"), std::string::npos) << cast;
  // The comparison ends before the timestamp's value, which differs from run to run; 80 and 24 are
  // the size given to start().
  EXPECT_EQ(cast.rfind("{\"version\":2,\"width\":80,\"height\":24,\"timestamp\":", 0), 0u) << cast;
  EXPECT_NE(cast.find("\"env\":{\"TERM\":\"screen\"}"), std::string::npos) << cast;
}

TEST_F(Tmux, ARecordingOfAsciinemaReplays) {
  if (run("asciinema --version").status != 0) GTEST_SKIP() << "asciinema is not installed";
  start(80, 24);
  // The recorded command ignores its input and ends by itself. The pauses below add up to about
  // 0.9 of its 4 seconds, so the keys fall inside the recording and come as separate events.
  line("asciinema rec --stdin -c 'sleep 4' " + quote(file("a.cast")));
  ASSERT_TRUE(wait_screen("recording asciicast to")) << screen();
  usleep(300000);
  for (const char *k : {"F1", "Up", "M-a", "q"}) {
    keys(k);
    usleep(150000);
  }
  ASSERT_TRUE(wait_screen("recording finished", 15000)) << screen();
  const Result replay = run("TERM=screen " + program() + " --replay " + quote(file("a.cast")));
  EXPECT_EQ(replay.status, 0) << slurp(file("a.cast"));
  EXPECT_EQ(replay.out,
            " 315 : 256+ 59 : [f1] (F1)\n"
            " 328 : 256+ 72 : [up] (Up)\n"
            " 286 : 256+ 30 : [alt-a] (Alt-A)\n"
            " 113 :         : [q] (q)\n")
      << slurp(file("a.cast"));
}

TEST_F(Tmux, TheHintNamesTermAndTheEntryThatHasTheKey) {
  start(80, 24);
  line("TERM=vt100 " + program() + " --bytes; echo status=$?");
  ASSERT_TRUE(wait_screen("Press keys to see")) << screen();
  press("F1", "(F1)");
  EXPECT_EQ(rows()[1], "") << "F1 is vt100's own kf1";
  press("F5", "(F5)");
  EXPECT_EQ(rows()[1], "TERM=vt100 has no \\e[15~; it is kf5 in xterm-256color") << screen();
  // On 80 columns the line stops at the edge and the row below stays blank.
  press("Enter", "^M");
  const auto r = rows();
  EXPECT_EQ(r[4].rfind("       13 :         : ^M           0 ms  byte  [ctrl-m] [enter]", 0), 0u)
      << screen();
  // The row ends in the last column with no blank cut off, so the text was longer and stopped at
  // the edge; had it wrapped, the next row would not be empty.
  EXPECT_EQ(r[4].size(), 80u) << r[4];
  EXPECT_EQ(r[5], "");
  type("Xz");
  ASSERT_TRUE(wait_screen("status=0")) << screen();
}

TEST_F(Tmux, TheCoverageSheetComesAfterTheTerminalIsBack) {
  // Sixty rows leave room for the whole sheet, whose top would scroll away on 24.
  start(80, 60);
  line(program() + " --coverage; echo status=$?");
  ASSERT_TRUE(wait_screen("Press keys to see")) << screen();
  press("F1", "(F1)");
  press("M-q", "(Alt-Q)");
  press("a", "[a] (a)");
  type("Xz");
  ASSERT_TRUE(wait_screen("status=0")) << screen();
  const std::string s = screen();
  // Three keys were pressed but a is no extended code, so F1 and Alt-Q make 2.
  EXPECT_NE(s.find("Extended codes seen: 2 of 145"), std::string::npos) << s;
  EXPECT_NE(s.find("  none   x   .   .   ."), std::string::npos) << s;
  EXPECT_EQ(s.find("Press keys to see"), std::string::npos) << "the screen is cleared first\n" << s;
  // An interrupt ends the program as well: the sheet still comes.
  line("clear; " + program() + " --coverage; echo status=$?");
  // The clear before this run removes the first run's text, so this wait and the one for the
  // status cannot match what was left there.
  ASSERT_TRUE(wait_screen("Press keys to see")) << screen();
  press("F2", "(F2)");
  keys("C-c");
  ASSERT_TRUE(wait_screen("status=1")) << screen();
  // F2 is the one extended code of this run; the sheet starts from nothing again, and the
  // interrupt adds no code to it.
  EXPECT_NE(screen().find("Extended codes seen: 1 of 145"), std::string::npos) << screen();
}

}  // namespace
