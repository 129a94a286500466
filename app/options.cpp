/*
 * Turns the command line into an Options struct plus one of four outcomes, and holds the help and
 * usage texts. parse_options first reads the whole of argv and only records what it finds; then it
 * settles the outcome in a fixed order: a stray argument, help, version, and last the rules on
 * combinations in consistent. Since those rules run on the finished struct, the order in which
 * options are typed does not affect them. Reasons for an error go to standard error where they are
 * found, while the two texts are only handed back for the caller to print.
 */
#include "app/options.h"

#include <getopt.h>

#include <cstdio>

namespace tw {

namespace {

// The nested brackets mirror the rules in consistent: --events sits inside -m and --force inside
// --record, and --lean and --record are absent from the --decode and --replay lines. Nothing ties
// this text to the option table, so a new option or rule has to be entered here by hand too.
constexpr char kUsage[] =
    "usage: tellwick [-m [--events]] [-b] [-c NAME] [--lean] [--coverage] [--record FILE "
    "[--force]]\n"
    "       tellwick --decode [-m [--events]] [-b] [-c NAME] [--coverage] < BYTES\n"
    "       tellwick --replay FILE [-m [--events]] [-b] [-c NAME] [--coverage]\n"
    "       tellwick --probe\n"
    "       tellwick --codepage list | --help | --version\n";

// The doubled backslash in the --decode example prints as \033, which the reader can paste into a
// shell; with a single one the text itself would hold an ESC byte.
constexpr char kHelp[] =
    "tellwick - show what the keyboard sends\n"
    "\n"
    "Started without options, it takes over the terminal and draws one line per\n"
    "key: the key's code, its configuration names and its display name. The\n"
    "capital X ends the loop, one more key leaves.\n"
    "\n"
    "  -m, --modern      ask the terminal what it has (as --probe does, 200 ms at\n"
    "                    most), then for the extended key reports it has, and\n"
    "                    read the forms today's terminals send for modified keys\n"
    "                      tellwick --modern\n"
    "      --events      with --modern, also ask for key releases, repeats and\n"
    "                    modifier keys pressed alone, and show a line for each:\n"
    "                    a repeat or a release marked so, a modifier key with\n"
    "                    code 0 and its name (Left Shift, Caps Lock, ...)\n"
    "                      tellwick --modern --events\n"
    "  -b, --bytes       show with each key the bytes it arrived as, the time\n"
    "                    from its first to its last byte, where its code came\n"
    "                    from and why a code is 0; a status row says when TERM\n"
    "                    does not fit the terminal (with --modern also by the\n"
    "                    terminal's own name, and late answers of the terminal\n"
    "                    show as lines of their own)\n"
    "                      tellwick --bytes\n"
    "  -c, --codepage NAME\n"
    "                    keys and the screen in the code page NAME (CP437,\n"
    "                    CP850, CP1252, ...): a character typed on a UTF-8\n"
    "                    terminal is one key, its byte in NAME, or 0 when NAME\n"
    "                    lacks it; --bytes names the character (U+XXXX)\n"
    "                      tellwick --codepage CP437 --bytes\n"
    "                    'list' prints the names this machine accepts\n"
    "                      tellwick --codepage list\n"
    "      --lean        send as few bytes to the terminal as the screen's\n"
    "                    changes need (for slow links)\n"
    "                      tellwick --lean\n"
    "      --coverage    at exit, print a sheet of the keys that were pressed; with\n"
    "                    standard output not a terminal, the screen goes to\n"
    "                    /dev/tty, so that the file gets the sheet alone\n"
    "                      tellwick --coverage > keys-seen.txt\n"
    "      --probe       ask the terminal (/dev/tty, on its alternate screen) what\n"
    "                    it is, whether it decodes UTF-8, which key reports it\n"
    "                    has and what Alt sends, and print a report of its\n"
    "                    answers and of what --modern asks for\n"
    "                      tellwick --probe > terminal.txt\n"
    "      --record FILE write every byte read from the terminal, with its\n"
    "                    time, to FILE as an asciicast v2 recording\n"
    "                      tellwick --record session.cast\n"
    "      --force       let --record replace an existing FILE\n"
    "                      tellwick --record session.cast --force\n"
    "      --replay FILE decode the input of an asciicast v2 or v3 recording\n"
    "                    at its recorded times and print one line per key; no\n"
    "                    terminal needed\n"
    "                      tellwick --replay session.cast --bytes\n"
    "      --decode      decode standard input to its end as if it had arrived\n"
    "                    at once and print one line per key\n"
    "                      printf '\\033[A' | tellwick --decode\n"
    "      --help        print this help and exit\n"
    "      --version     print the version and exit\n"
    "\n"
    "Exit status: 0 normally, 1 after an interrupt, a recording that failed or\n"
    "when --probe cannot open /dev/tty,\n"
    "2 for a bad command line, a FILE that cannot be used or a bad recording.\n";

// Values for options without a short letter. They start at 256, above every character, so a result
// of getopt_long cannot be mistaken for 'm', 'b', 'c' or the '?' it returns on an error.
enum LongOnly {
  kLean = 256,
  kCoverage,
  kRecord,
  kForce,
  kReplay,
  kDecode,
  kHelpOpt,
  kVersion,
  kEvents,
  kProbe
};

// Always returns false, so that a check can print its reason and reject in one return statement.
bool fail(const char *message) {
  std::fprintf(stderr, "tellwick: %s\n", message);
  return false;
}

// Combinations that cannot work together.
bool consistent(const Options &o) {
  // The first rule broken ends the checks, so one message is printed even when several apply. An
  // empty replay or record string means that the option was not given.
  if (o.decode && !o.replay.empty()) return fail("--decode and --replay exclude each other");
  if (!o.record.empty() && (o.decode || !o.replay.empty()))
    return fail("--record needs the terminal; it does not go with --decode or --replay");
  if ((o.decode || !o.replay.empty()) && o.lean) return fail("--lean needs the terminal");
  if (o.force && o.record.empty()) return fail("--force goes with --record");
  if (o.events && !o.modern) return fail("--events goes with --modern");
  // force is missing from this list because it cannot slip through: without --record the rule on
  // --force has already returned, and with it the record test here matches.
  if (o.probe && (o.modern || o.events || o.bytes || !o.codepage.empty() || o.lean || o.coverage ||
                  o.decode || !o.record.empty() || !o.replay.empty()))
    return fail("--probe goes with no other option");
  return true;
}

}  // namespace

// Fields of options not named in argv keep the values the caller passed in, and an Error, Help or
// Version result can leave others already set. When -c, --record or --replay is repeated, the last
// value wins.
Parsed parse_options(int argc, char **argv, Options &options) {
  // With a null flag pointer getopt_long returns the fourth field, which the switch below handles.
  // An entry added without its case would end in default, an Error with no message. The row of
  // zeros marks the end of the table.
  static const option kLong[] = {
      {"modern", no_argument, nullptr, 'm'},
      {"events", no_argument, nullptr, kEvents},
      {"bytes", no_argument, nullptr, 'b'},
      {"codepage", required_argument, nullptr, 'c'},
      {"lean", no_argument, nullptr, kLean},
      {"coverage", no_argument, nullptr, kCoverage},
      {"record", required_argument, nullptr, kRecord},
      {"force", no_argument, nullptr, kForce},
      {"replay", required_argument, nullptr, kReplay},
      {"decode", no_argument, nullptr, kDecode},
      {"probe", no_argument, nullptr, kProbe},
      {"help", no_argument, nullptr, kHelpOpt},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  optind = 0;  // glibc: 0 also starts its scan state afresh (a second parse sees all)
  bool help = false;
  bool version = false;
  for (int c; (c = getopt_long(argc, argv, "mbc:", kLong, nullptr)) != -1;) {
    switch (c) {
      case 'm': options.modern = true; break;
      case kEvents: options.events = true; break;
      case 'b': options.bytes = true; break;
      case 'c': options.codepage = optarg; break;
      case kLean: options.lean = true; break;
      case kCoverage: options.coverage = true; break;
      // Both options take a FILE under the same rule, so they share one body and c picks the
      // string to fill.
      case kRecord:
      case kReplay:
        // An empty FILE would read as "not given" below.
        if (*optarg == '\0') {
          (void)fail("FILE must not be empty");
          return Parsed::Error;
        }
        (c == kRecord ? options.record : options.replay) = optarg;
        break;
      case kForce: options.force = true; break;
      case kDecode: options.decode = true; break;
      case kProbe: options.probe = true; break;
      // Help and version are only noted here, so the rest of the line is still read: --help
      // followed by an unknown option is an Error.
      case kHelpOpt: help = true; break;
      case kVersion: version = true; break;
      default: return Parsed::Error;  // getopt_long has said why
    }
  }
  // What is left from optind on is not an option, and no mode takes such arguments. Only the first
  // is named: "tellwick -b x y" reports 'x'.
  if (optind < argc) {
    std::fprintf(stderr, "tellwick: unexpected argument '%s'\n", argv[optind]);
    return Parsed::Error;
  }
  // Help wins over version, and both come before the combination rules: "--help --force" shows the
  // help, though --force without --record is otherwise refused.
  if (help) return Parsed::Help;
  if (version) return Parsed::Version;
  return consistent(options) ? Parsed::Run : Parsed::Error;
}

// Both texts are static arrays: the pointers stay valid for the whole run and must not be freed.
const char *help_text() { return kHelp; }
const char *usage_text() { return kUsage; }

}  // namespace tw
