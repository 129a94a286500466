// The decoder core: the three sequence tables, the rules that end a
// sequence, and the search that turns collected bytes into a key code.
#include "input/decoder_internal.h"

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "term/term.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

extern "C" {

// Sequences are written with \033 rather than \e (not standard C++), and
// octal escapes stop after three digits, so "\0331" is ESC followed by '1'.
const KeySequence key_alt_table[52] = {
    {27, "\033\033"}, {286, "\033a"},    {304, "\033b"},  {302, "\033c"},  {288, "\033d"},
    {274, "\033e"},   {289, "\033f"},    {290, "\033g"},  {291, "\033h"},  {279, "\033i"},
    {292, "\033j"},   {293, "\033k"},    {294, "\033l"},  {306, "\033m"},  {305, "\033n"},
    {280, "\033o"},   {281, "\033p"},    {272, "\033q"},  {275, "\033r"},  {287, "\033s"},
    {276, "\033t"},   {278, "\033u"},    {303, "\033v"},  {273, "\033w"},  {301, "\033x"},
    {277, "\033y"},   {300, "\033z"},    {385, "\0330"},  {376, "\0331"},  {377, "\0332"},
    {378, "\0333"},   {379, "\0334"},    {380, "\0335"},  {381, "\0336"},  {382, "\0337"},
    {383, "\0338"},   {384, "\0339"},    {297, "\033`"},  {387, "\033-"},  {386, "\033="},
    {299, "\033\\"},  {270, "\033\177"}, {421, "\033\t"}, {284, "\033\r"}, {282, "\033["},
    {283, "\033]"},   {295, "\033;"},    {296, "\033'"},  {307, "\033,"},  {308, "\033."},
    {309, "\033/"},   {424, "\033 "},
};

// Filled from the terminal description at start-up; an empty row packs to 0
// and so never matches (only values above 255 reach the tables).
KeySequence key_termcap_table[22] = {
    {338, {}}, {339, {}}, {327, {}}, {335, {}}, {328, {}}, {336, {}}, {331, {}}, {333, {}},
    {329, {}}, {337, {}}, {315, {}}, {316, {}}, {317, {}}, {318, {}}, {319, {}}, {320, {}},
    {321, {}}, {322, {}}, {323, {}}, {324, {}}, {389, {}}, {390, {}},
};

// Rows 2 and 64 (DEL) are never reached and row 68 is shadowed by row 53;
// they stay so that the table keeps its known shape.
const KeySequence key_builtin_table[84] = {
    {338, "\033[2~"},   {339, "\177"},      {327, "\033[H"},    {335, "\033[F"},
    {329, "\033[5~"},   {337, "\033[6~"},   {328, "\033[A"},    {336, "\033[B"},
    {331, "\033[D"},    {333, "\033[C"},    {332, "\033[E"},    {339, "\033[3~"},
    {315, "\033OP"},    {316, "\033OQ"},    {317, "\033OR"},    {318, "\033OS"},
    {319, "\033[15~"},  {320, "\033[17~"},  {321, "\033[18~"},  {322, "\033[19~"},
    {323, "\033[20~"},  {324, "\033[21~"},  {315, "\033[[A"},   {316, "\033[[B"},
    {317, "\033[[C"},   {318, "\033[[D"},   {319, "\033[[E"},   {340, "\033[23~"},
    {341, "\033[24~"},  {342, "\033[25~"},  {343, "\033[26~"},  {344, "\033[28~"},
    {345, "\033[29~"},  {346, "\033[31~"},  {347, "\033[32~"},  {348, "\033[33~"},
    {349, "\033[34~"},  {327, "\033[1~"},   {335, "\033[4~"},   {315, "\033[M"},
    {316, "\033[N"},    {317, "\033[O"},    {318, "\033[P"},    {319, "\033[Q"},
    {320, "\033[R"},    {321, "\033[S"},    {322, "\033[T"},    {323, "\033[U"},
    {324, "\033[V"},    {389, "\033[W"},    {390, "\033[X"},    {340, "\033[Y"},
    {341, "\033[Z"},    {342, "\033[a"},    {343, "\033[b"},    {344, "\033[c"},
    {345, "\033[d"},    {346, "\033[e"},    {347, "\033[f"},    {348, "\033[g"},
    {349, "\033[h"},    {391, "\033[i"},    {392, "\033[j"},    {8, "\177"},
    {329, "\033[I"},    {337, "\033[G"},    {338, "\033[L"},    {271, "\033[Z"},
    {315, "\033[11~"},  {316, "\033[12~"},  {317, "\033[13~"},  {318, "\033[14~"},
    {315, "\033[224z"}, {316, "\033[225z"}, {317, "\033[226z"}, {318, "\033[227z"},
    {319, "\033[228z"}, {320, "\033[229z"}, {321, "\033[230z"}, {322, "\033[231z"},
    {323, "\033[232z"}, {324, "\033[233z"}, {389, "\033[234z"}, {390, "\033[235z"},
};

int key_use_termcap = 1;
int key_modern = 0;

}  // extern "C"

namespace tw::input {
namespace {

constexpr unsigned char kEsc = KEY_ESC;
constexpr unsigned char kCtrlZ = 26;
// The bytes a packed value and a table row hold.
constexpr std::size_t kPackedBytes = 8;
// The described sequences are at most as long as a row; the reports that
// key_modern reads are longer.
constexpr int kMaxSequence = kPackedBytes;
static_assert(KEY_FORM_MAX <= kKeyBytes);

int sequence_limit() { return key_modern ? KEY_FORM_MAX : kMaxSequence; }

uint64_t pack(std::span<const unsigned char> bytes) {
  uint64_t value = 0;
  const std::size_t n = std::min(bytes.size(), kPackedBytes);
  for (std::size_t k = 0; k < n; ++k) value |= uint64_t{bytes[k]} << (8 * k);
  return value;
}

bool parameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }
bool final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7e; }
bool digit(unsigned char b) { return b >= '0' && b <= '9'; }

// ESC and one byte other than [ and O; ESC O parameters final; ESC [
// parameters intermediates final, where a $ right after a parameter digit
// also ends it (rxvt-unicode's Shift forms, "\e[2$").
bool complete_by_syntax(std::span<const unsigned char> s) {
  if (s.size() < 2 || s[0] != kEsc) return false;
  if (s[1] != '[' && s[1] != 'O') return s.size() == 2;
  std::size_t i = 2;
  while (i + 1 < s.size() && parameter(s[i])) ++i;
  if (s[1] == 'O') return i + 1 == s.size() && final_byte(s[i]);
  if (i + 1 == s.size() && s[i] == '$' && i > 2 && digit(s[i - 1])) return true;
  while (i + 1 < s.size() && intermediate(s[i])) ++i;
  return i + 1 == s.size() && final_byte(s[i]);
}

// The rows that begin with ESC as a tree of the bytes after it, for
// table_run: one load per byte says whether the bytes so far begin a
// longer row, are a row (and which, as the search order finds it), or
// neither. Only the bytes that table_run walks have a way through: NUL,
// ESC and bytes of 0x80 and above end its pass whatever the rows hold, so
// a row stops there, having made the bytes before it begin a longer row.
class Tree {
 public:
  // A row that no longer row goes on from.
  struct Leaf {
    uint64_t packed = 0;
    KeyCode code = 0;
    uint8_t row = 0;
    uint8_t source = static_cast<uint8_t>(Source::None);
    uint8_t length = 0;
    uint8_t cause = static_cast<uint8_t>(Cause::None);  // Unknown for a row of code 0
  };
  static_assert(sizeof(Leaf) == 16);

  // Every node that a longer row goes on from has a run of entries in
  // next_, one per column; the root (ESC alone) is the first. An entry is
  // the start of the next node's run when a longer row goes on from it,
  // ~leaf for a leaf, and 0 where no row goes on with that byte.
  int32_t next(int32_t at, unsigned char byte) const {
    return next_[static_cast<std::size_t>(at) + column_[byte]];
  }
  const Leaf &leaf(int32_t entry) const {
    const int32_t leaf = ~entry;
    return leaves_[static_cast<std::size_t>(leaf)];
  }

  void clear() { nodes_.assign(1, {}); }

  // Rows in the search order: the first one with the same bytes is the one
  // the tree keeps.
  void add(const unsigned char *seq, std::size_t n, KeyCode code, Source source, std::size_t row) {
    if (n < 2 || seq[0] != kEsc) return;
    std::size_t node = 0;
    for (std::size_t k = 1; k < n; ++k) {
      nodes_[node].longer = true;
      const unsigned char byte = seq[k];
      if (byte == kEsc || byte >= 0x80) return;
      node = child(node, byte);
    }
    Node &whole = nodes_[node];
    if (whole.exact) return;
    whole.exact = true;
    const Cause cause = code == 0 ? Cause::Unknown : Cause::None;
    whole.leaf = {pack({seq, n}),
                  code,
                  static_cast<uint8_t>(row),
                  static_cast<uint8_t>(source),
                  static_cast<uint8_t>(n),
                  static_cast<uint8_t>(cause)};
  }

  // Lays the tree out as next() reads it.
  void lay_out() {
    std::fill(std::begin(column_), std::end(column_), uint8_t{0});
    int cols = 1;
    for (const Node &node : nodes_)
      for (const auto &[byte, kid] : node.kids)
        if (column_[byte] == 0) column_[byte] = static_cast<uint8_t>(cols++);
    std::vector<int32_t> start(nodes_.size(), 0);
    int32_t runs = 0;
    leaves_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (i == 0 || nodes_[i].longer) {
        start[i] = runs;
        runs += cols;
      } else {
        start[i] = ~static_cast<int32_t>(leaves_.size());
        leaves_.push_back(nodes_[i].leaf);
      }
    }
    next_.assign(static_cast<std::size_t>(runs), 0);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (i != 0 && !nodes_[i].longer) continue;
      for (const auto &[byte, kid] : nodes_[i].kids)
        next_[static_cast<std::size_t>(start[i]) + column_[byte]] = start[kid];
    }
    nodes_.clear();
  }

 private:
  struct Node {
    bool longer = false;
    bool exact = false;
    Leaf leaf;
    std::vector<std::pair<unsigned char, std::size_t>> kids;
  };

  std::size_t child(std::size_t node, unsigned char byte) {
    for (const auto &[b, kid] : nodes_[node].kids)
      if (b == byte) return kid;
    nodes_.emplace_back();
    nodes_[node].kids.emplace_back(byte, nodes_.size() - 1);
    return nodes_.size() - 1;
  }

  // The column of every byte; 0, where every node's run holds 0, for the
  // bytes that no row goes on with.
  uint8_t column_[256] = {};
  std::vector<int32_t> next_;  // empty until the first lay_out()
  std::vector<Leaf> leaves_;
  std::vector<Node> nodes_;
};

// Every beginning of every row of the tables in use, in a hash table: for
// each, the row that holds exactly those bytes (the one the search order
// finds first) and whether a longer row begins with them. So one probe per
// byte says both whether a sequence is a row and whether it may go on.
// Rebuilt when the termcap rows or their switch change.
class Index {
 public:
  // packed 0 marks a free slot: no row begins with a NUL. The row that
  // holds exactly the slot's bytes is kept in it, so that a probe is one
  // load of 16 bytes.
  struct Slot {
    uint64_t packed = 0;
    KeyCode code = 0;
    // row and source are read only with exact; every table has fewer than
    // 256 rows. Every field's start value is 0, so that the index, a
    // static, costs no page until it is first built.
    uint8_t row = 0;
    uint8_t source = 0;
    bool exact = false;
    bool longer = false;
    Source from() const { return static_cast<Source>(source); }
    Match match() const { return {code, from(), int{row}}; }
  };
  static_assert(sizeof(Slot) == 16);
  static_assert(std::size(key_builtin_table) < 256 && std::size(key_alt_table) < 256);
  struct Probe {
    const Slot *exact = nullptr;
    bool longer = false;
  };

  const Index &current() {
    if (stale()) build();
    return *this;
  }
  // The termcap rows or their switch changed since the last build, or
  // there was none.
  bool stale() const { return use_seen_ != as_seen(key_use_termcap) || changed(); }
  // The same, inlined into table_run's two ways, with the vectors of each.
  [[gnu::always_inline]] bool stale_inline() const {
    return use_seen_ != as_seen(key_use_termcap) || differ(seen_) != 0;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  [[gnu::target("avx2"), gnu::always_inline]] bool stale_wide() const {
    return use_seen_ != as_seen(key_use_termcap) || differ_avx2(seen_);
  }
#endif
  // The processor has 32-byte vectors (asked by the first build).
  bool wide() const { return wide_; }

  const Tree &tree() const { return tree_; }

  Probe probe(uint64_t packed) const {
    for (std::size_t i = slot_of(packed);; i = (i + 1) & (kSlots - 1)) {
      const Slot &slot = slots_[i];
      if (slot.packed == packed) return {slot.exact ? &slot : nullptr, slot.longer};
      if (slot.packed == 0) return {};
    }
  }

 private:
  // Room for every beginning of every row, kept at most half full; a fixed
  // size, so that a probe needs no size from memory.
  static constexpr std::size_t kRows =
      std::size(key_alt_table) + std::size(key_termcap_table) + std::size(key_builtin_table);
  static constexpr std::size_t kSlots = std::bit_ceil(kRows * kPackedBytes * 2);
  static constexpr int kShift = 64 - std::countr_zero(kSlots);

  // The switch as use_seen_ keeps it: never 0, which stands for no build.
  static int64_t as_seen(int use) { return int64_t{use} + (int64_t{1} << 32); }

  static std::size_t slot_of(uint64_t packed) {
    return static_cast<std::size_t>((packed * 0x9E3779B97F4A7C15u) >> kShift);
  }

  Slot &slot_for(uint64_t packed) {
    std::size_t i = slot_of(packed);
    while (slots_[i].packed != 0 && slots_[i].packed != packed) i = (i + 1) & (kSlots - 1);
    slots_[i].packed = packed;
    return slots_[i];
  }

  void add(std::span<const KeySequence> table, Source source) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      const KeySequence &row = table[i];
      const std::size_t n =
          static_cast<std::size_t>(std::find(row.seq, row.seq + kPackedBytes, 0) - row.seq);
      if (n == 0) continue;
      tree_.add(row.seq, n, row.code, source, i);
      for (std::size_t k = 1; k < n; ++k) slot_for(pack({row.seq, k})).longer = true;
      Slot &whole = slot_for(pack({row.seq, n}));
      if (whole.exact) continue;  // an earlier row holds the same bytes
      whole.exact = true;
      whole.code = row.code;
      whole.source = static_cast<uint8_t>(source);
      whole.row = static_cast<uint8_t>(i);
    }
  }

  // Asked once per sequence: the table as words, which the compiler
  // turns into a few vector operations, not a memcmp call.
  // The table's bytes counted in words; the assertion says they divide.
  static constexpr std::size_t kWords =
      sizeof key_termcap_table / (sizeof(uint64_t));  // NOLINT(bugprone-sizeof-expression)
  static_assert(sizeof key_termcap_table % sizeof(uint64_t) == 0);

  static uint64_t differ(const uint64_t *seen) {
    const auto *table = reinterpret_cast<const unsigned char *>(key_termcap_table);
    uint64_t diff = 0;
    for (std::size_t i = 0; i < kWords; ++i) {
      uint64_t word;
      std::memcpy(&word, table + i * sizeof word, sizeof word);
      diff |= word ^ seen[i];
    }
    return diff;
  }
#if defined(__x86_64__) && defined(__GNUC__)
  // The same with 32-byte vectors, half the instructions, where the
  // processor has them; one test of all of them at the end.
  [[gnu::target("avx2"), gnu::always_inline]] static bool differ_avx2(const uint64_t *seen) {
    constexpr std::size_t kLanes = sizeof(__m256i) / sizeof(uint64_t);
    const auto *table = reinterpret_cast<const unsigned char *>(key_termcap_table);
    __m256i diff = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + kLanes <= kWords; i += kLanes) {
      const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(table + i * 8));
      const __m256i was = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(seen + i));
      diff = _mm256_or_si256(diff, _mm256_xor_si256(word, was));
    }
    uint64_t rest = 0;
    for (; i < kWords; ++i) {
      uint64_t word;
      std::memcpy(&word, table + i * sizeof word, sizeof word);
      rest |= word ^ seen[i];
    }
    return rest != 0 || _mm256_testz_si256(diff, diff) == 0;
  }
  [[gnu::target("avx2")]] static bool differ_wide(const uint64_t *seen) {
    return differ_avx2(seen);
  }
#endif

  bool changed() const {
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide_) return differ_wide(seen_);
#endif
    return differ(seen_) != 0;
  }

 public:
  // Out of line, so that the check each sequence begins with stays small.
  [[gnu::noinline]] void build() {
    std::memcpy(seen_, key_termcap_table, sizeof seen_);
    use_seen_ = as_seen(key_use_termcap);
    const bool used = key_use_termcap != 0;
#if defined(__x86_64__) && defined(__GNUC__)
    wide_ = __builtin_cpu_supports("avx2");
#endif
    std::fill(std::begin(slots_), std::end(slots_), Slot{});
    tree_.clear();
    add(key_alt_table, Source::Alt);
    if (used) add(key_termcap_table, Source::Termcap);
    add(key_builtin_table, Source::Builtin);
    tree_.lay_out();
  }

 private:
  Slot slots_[kSlots];
  Tree tree_;
  uint64_t seen_[kWords] = {};
  int64_t use_seen_ = 0;
  bool wide_ = false;
};

Index index;

// Checked against the termcap rows when a sequence begins; within one
// sequence the rows stay as they were.
const Index &rows() { return index.current(); }
// A sequence begins: the index is rebuilt if the termcap rows or their
// switch changed since the last one.
void rebuild_index_if_changed() { (void)index.current(); }
const Index &rows_unchecked() { return index; }

// The one place that decides the code of a sequence, and that no table
// holds it.
Match lookup_in(const Index &rows, uint64_t packed) {
  if (packed == 127) return {KEY_DELETE, Source::Byte, -1};  // the DEL byte
  if (packed <= 255)
    return {static_cast<KeyCode>(packed), packed == 0 ? Source::None : Source::Byte, -1};
  const Index::Slot *match = rows.probe(packed).exact;
  // No table holds the sequence.
  if (match == nullptr) return {};
  return match->match();
}

// Where a sequence ends: complete (a row, or finished by its syntax) and
// no longer row goes on from it. key_modern reads the syntax of the forms,
// which also knows ESC in front of a sequence and the longer reports.
bool ends_in(const Index &rows, std::span<const unsigned char> bytes, uint64_t packed) {
  const auto complete = [bytes] {
    return key_modern ? key_form_syntax(bytes) == KeySyntax::complete : complete_by_syntax(bytes);
  };
  if (bytes.size() > kPackedBytes) return complete();  // longer than any row
  // The rows first: most bytes of a key begin a longer row or end one, and
  // then the syntax need not be read.
  const Index::Probe probe = rows.probe(packed);
  if (probe.longer) return false;
  return probe.exact != nullptr || complete();
}

// A whole sequence of two or more bytes as key_modern reads it: ESC in
// front of a sequence is Alt with that sequence's key; otherwise the
// overrides, then the tables (their rows are at most 8 bytes), then the
// forms. What a form read is kept in key, also when no code names it.
Match read_modern(const Index &rows, std::span<const unsigned char> s, Key &key) {
  if (s[1] == kEsc) {
    if (s.size() == 2) return {KEY_ALT_ESC, Source::Byte, -1};
    const KeyCode code = key_form_alt(read_modern(rows, s.subspan(1), key).code);
    if (key.reported) {
      key.report.code = code;
      key.report.mods |= KEY_MOD_ALT;
      key.report.form = KeyForm::rxvt;
      key.report.control = 0;
      key.report.text_count = 0;
    }
    if (code == 0) return {};
    return {code, Source::Modern, -1};
  }
  const KeyCode override = key_form_override(s);
  if (override == 0 && s.size() <= kPackedBytes) {
    const Match match = lookup_in(rows, pack(s));
    if (match.source != Source::None) return match;
  }
  key.reported = key_form_read(s, &key.report);
  if (override != 0) return {override, Source::Modern, -1};
  if (!key.reported || key.report.code == 0) return {};
  return {key.report.code, Source::Modern, -1};
}

}  // namespace

Match lookup(uint64_t packed) { return lookup_in(rows(), packed); }

Step Core::ready(KeyCode code, Source source, Cause cause, bool echo) {
  collecting_ = false;
  key_.code = code;
  key_.source = source;
  key_.cause = code == 0 ? cause : Cause::None;
  key_.echo = echo;
  return {Step::Ready, 0, true};
}

// UTF-8 for a character beyond ASCII; the backquote is a second Esc as its
// byte is.
KeyCode Core::type_text() {
  queued_count_ = queued_next_ = 0;
  const KeyReport &r = key_.report;
  for (int i = 0; i < r.text_count; ++i) {
    const uint32_t c = r.text[i];
    unsigned char utf8[4];
    int n = 0;
    if (c < 0x80) {
      utf8[n++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      utf8[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      utf8[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      utf8[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      utf8[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      utf8[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
      utf8[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      utf8[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      utf8[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    for (int k = 0; k < n; ++k)
      queued_[queued_count_++] = utf8[k] == '`' ? KeyCode{KEY_ESC} : KeyCode{utf8[k]};
  }
  queued_next_ = 1;
  return queued_[0];
}

Step Core::next_queued() {
  key_.code = queued_[queued_next_++];
  if (queued_next_ == queued_count_) queued_count_ = queued_next_ = 0;
  key_.length = 0;
  key_.packed = 0;
  key_.echo = false;
  key_.first_ms = key_.last_ms;
  key_.source = Source::Modern;
  key_.cause = Cause::None;
  key_.row = -1;
  key_.signal = 0;
  return {Step::Ready, 0, true};
}

Step Core::finish() {
  const std::span<const unsigned char> s{key_.bytes, static_cast<std::size_t>(key_.length)};
  if (answers_) {
    key_.answer = answer_kind(s, key_.whole, scan_.shaped());
    if (key_.answer != Answer::None) return ready(0, Source::None, Cause::Answer, false);
  }
  Match match = key_modern && s.size() > 1 ? read_modern(rows_unchecked(), s, key_)
                                           : lookup_in(rows_unchecked(), key_.packed);
  key_.row = match.row;
  if (key_.reported) {
    key_.event = key_.report.event;
    if (key_.report.modifier) return ready(0, Source::None, Cause::Modifier, true);
    if (Step step; char_report(step)) return step;
    // Text beyond one ASCII character comes out as several keys.
    const KeyReport &r = key_.report;
    if (match.source == Source::Modern || match.source == Source::None) {
      if (r.text_count > 1 || (r.text_count == 1 && r.text[0] >= 0x80))
        match = {type_text(), Source::Modern, -1};
    }
  }
  if (key_.reported && key_.report.control != 0) {
    // With signals on, the terminal driver would have turned this key's
    // byte into a signal; as a report it must still have that effect.
    const SignalChars &chars = signal_chars_;
    const int control = key_.report.control;
    key_.signal = control == chars.interrupt ? SIGINT : control == chars.quit ? SIGQUIT : 0;
    if (key_.signal != 0) return ready(0, Source::None, Cause::Signal, false);
    // Ctrl-Z suspends as its byte does, whatever the modes: with signals
    // off the byte still would, so its report must too.
    if (control == chars.suspend || control == kCtrlZ)
      return ready(0, Source::None, Cause::Suspend, false);
  }
  return ready(match.code, match.source, Cause::Unknown, true);
}

Step Core::begin_held(int64_t base_ms) {
  rebuild_index_if_changed();
  pending_esc_ = false;
  start(kEsc, esc_ms_);
  collecting_ = true;
  deadline_ = std::max(base_ms, esc_ms_) + kSecondByteWait;
  return {Step::Wait, deadline_, true};
}

// With answers recognised, a sequence that may be one follows the answers'
// rules, not the keys': longer than any key, and to their own end. decided
// is false when the byte is left to the key rules.
Step Core::answer_step(unsigned char byte, int64_t time_ms, bool &decided) {
  decided = true;
  const AnswerStep answer = scan_.step(byte);
  switch (answer) {
    case AnswerStep::None: decided = false; return {};
    case AnswerStep::EndedBefore: {
      if (scan_.after_esc()) {
        // The ESC that cut a device control string begins the next key.
        if (key_.whole && key_.length > 1) {
          --key_.length;
          if (key_.length < static_cast<int>(kPackedBytes))
            key_.packed &= ~(uint64_t{0xFF} << (8 * key_.length));
        }
        pending_esc_ = true;
        esc_ms_ = key_.last_ms;
      }
      Step step = finish();
      step.taken = false;
      return step;
    }
    case AnswerStep::Partial:
    case AnswerStep::Complete: break;
  }
  if (key_.length < kKeyBytes) {
    if (key_.length < static_cast<int>(kPackedBytes))
      key_.packed |= uint64_t{byte} << (8 * key_.length);
    key_.bytes[key_.length++] = byte;
  } else {
    key_.whole = false;
  }
  key_.last_ms = time_ms;
  if (answer == AnswerStep::Complete) return finish();
  deadline_ = time_ms + kLaterByteWait;
  return {Step::Wait, deadline_, true};
}

Step Core::first_byte(unsigned char byte, int64_t time_ms) {
  start(byte, time_ms);
  switch (byte) {
    case 0:  // what terminals send for Ctrl-2 (Ctrl-@)
      if (key_modern) return ready(KEY_CTRL_2, Source::Byte, Cause::None, false);
      return ready(0, Source::None, Cause::Nul, false);
    case '`':  // the backquote is a second Escape key
      return ready(KEY_ESC, Source::Byte, Cause::None, false);
    case '\n': return ready(KEY_ENTER, Source::Byte, Cause::None, false);
    case kCtrlZ: return ready(0, Source::None, Cause::Suspend, false);
    case kEsc:
      rebuild_index_if_changed();
      collecting_ = true;
      deadline_ = time_ms + kSecondByteWait;
      return {Step::Wait, deadline_, true};
    default: {
      if (Step step; byte >= 0x80 && char_first(byte, time_ms, step)) return step;
      const Match match = lookup_in(rows_unchecked(), byte);
      return ready(match.code, match.source, Cause::None, true);
    }
  }
}

// One byte's step, inlined into both ways in: a byte at a time, or a run.
[[gnu::always_inline]] inline Step Core::step(unsigned char byte, int64_t time_ms) {
  if (!collecting_ && !pending_esc_ && held_count_ == 0 && queued_count_ == 0 && byte > ' ' &&
      byte < 0x7f && byte != '`') {
    // Most keys are a printable ASCII byte, which is its own code: no rule
    // and no table applies (first_byte's default).
    return plain(byte, time_ms);
  }
  if (queued_count_ > 0) {
    Step step = next_queued();
    step.taken = false;
    return step;
  }
  if (held_count_ > 0 && !collecting_) {
    Step step = held_key();
    step.taken = false;
    return step;
  }
  if (pending_esc_ && !collecting_) begin_held(esc_ms_);
  if (!collecting_) return first_byte(byte, time_ms);
  if (char_) return char_push(byte, time_ms);
  const int pos = key_.length + 1;  // 1-based; the ESC is position 1
  // The key ends before this byte, which is then pushed again: a byte after
  // the deadline, or with key_modern one other than [ and O after ESC ESC
  // (terminals send Alt-Esc as ESC ESC; only a sequence may follow at once).
  if (time_ms > deadline_ ||
      (key_modern && pos == 3 && key_.bytes[1] == kEsc && byte != '[' && byte != 'O')) {
    Step step = finish();
    step.taken = false;
    return step;
  }
  if (answers_) {
    bool decided = false;
    const Step step = answer_step(byte, time_ms, decided);
    if (decided) return step;
  }
  if (byte == kEsc && pos >= 4) {
    // An ESC late in a sequence begins the next key; at position 3 it is
    // kept as part of this one.
    pending_esc_ = true;
    esc_ms_ = time_ms;
    return finish();
  }
  if (key_.length < static_cast<int>(kPackedBytes))
    key_.packed |= uint64_t{byte} << (8 * key_.length);
  key_.bytes[key_.length++] = byte;
  key_.last_ms = time_ms;
  // A NUL ends the sequence and is consumed; packed it adds nothing.
  if (byte == 0) return finish();
  if (byte == kEsc && pos == 2) {
    // A second ESC within a byte's time is Alt-Esc or rxvt-unicode's Alt
    // in front of a sequence (key_modern); a later one is a second press.
    if (!key_modern || time_ms - key_.first_ms > kLaterByteWait)
      return ready(KEY_ESC, Source::Byte, Cause::None, false);
    deadline_ = time_ms + kLaterByteWait;
    return {Step::Wait, deadline_, true};
  }
  if (pos == 2 && byte >= 0x80) {
    // ESC and the first byte of a character (Alt with it) read the whole
    // character, unless a table row goes on from these bytes.
    const Index::Probe probe = rows_unchecked().probe(key_.packed);
    if (probe.exact == nullptr && !probe.longer && char_begins(1, time_ms))
      return {Step::Wait, deadline_, true};
  }
  if (key_.length >= sequence_limit() ||
      ends_in(rows_unchecked(), {key_.bytes, static_cast<std::size_t>(key_.length)}, key_.packed))
    return finish();
  deadline_ = time_ms + kLaterByteWait;
  return {Step::Wait, deadline_, true};
}

Step Core::push(unsigned char byte, int64_t time_ms) { return step(byte, time_ms); }

// A whole sequence in one run, as a terminal sends a key: ESC and plain
// bytes up to the row that ends it, which the rows alone decide. What the
// steps would do byte by byte, in one pass; false, with nothing changed,
// for anything else (key_modern, a byte with a rule of its own, a sequence
// that no row ends or that goes on past the run), which the steps then take.
// Two ways in, each with the row check inlined with its processor's vectors,
// so that neither makes a call on the common path.
struct TableRun {
  [[gnu::always_inline]] static int walk(Core &core, const unsigned char *bytes, int count,
                                         int64_t time_ms) {
    const Tree &tree = index.tree();
    // No row is longer than kMaxSequence: the tree ends a pass by then.
    int32_t at = 0;
    for (int i = 1; i < count; ++i) {
      const int32_t entry = tree.next(at, bytes[i]);
      if (entry > 0) {
        at = entry;
        continue;
      }
      if (entry == 0) return 0;
      // What start() and ready() leave, field by field; the deadline is
      // read only while a key is collected. The packed value holds the
      // bytes in order: one store on most machines.
      const Tree::Leaf row = tree.leaf(entry);
      Key &key = core.key_;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(key.bytes, &row.packed, sizeof row.packed);
      } else {
        std::memcpy(key.bytes, bytes, row.length);
      }
      key.length = row.length;
      key.packed = row.packed;
      core.fresh(time_ms);
      key.row = int{row.row};
      key.code = row.code;
      key.source = static_cast<Source>(row.source);
      key.cause = static_cast<Cause>(row.cause);
      key.echo = true;
      return row.length;
    }
    return 0;
  }
  // A sequence begins: the rows are built again if the termcap rows or
  // their switch changed since the last one.
  [[gnu::noinline]] static int rebuilt(Core &core, const unsigned char *bytes, int count,
                                       int64_t time_ms) {
    index.build();
    return walk(core, bytes, count, time_ms);
  }
  [[gnu::noinline]] static int narrow(Core &core, const unsigned char *bytes, int count,
                                      int64_t time_ms) {
    if (index.stale_inline()) return rebuilt(core, bytes, count, time_ms);
    return walk(core, bytes, count, time_ms);
  }
#if defined(__x86_64__) && defined(__GNUC__)
  [[gnu::target("avx2"), gnu::noinline]] static int wide(Core &core, const unsigned char *bytes,
                                                         int count, int64_t time_ms) {
    if (index.stale_wide()) return rebuilt(core, bytes, count, time_ms);
    return walk(core, bytes, count, time_ms);
  }
#endif
};

int Core::table_run(const unsigned char *bytes, int count, int64_t time_ms) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (index.wide()) return TableRun::wide(*this, bytes, count, time_ms);
#endif
  return TableRun::narrow(*this, bytes, count, time_ms);
}

Step Core::push_steps(const unsigned char *bytes, int count, int64_t time_ms, int &used) {
  Step last{Step::Wait, deadline_, true};
  for (int i = 0; i < count; ++i) {
    last = step(bytes[i], time_ms);
    if (!last.taken) {
      used = i;
      return last;
    }
    if (last.kind == Step::Ready) {
      used = i + 1;
      return last;
    }
  }
  used = count;
  return last;
}

Step Core::expire(int64_t time_ms) {
  if (queued_count_ > 0) return next_queued();
  if (!collecting_) return {};
  if (time_ms < deadline_) return {Step::Wait, deadline_, true};
  return char_ ? char_cut() : finish();
}

}  // namespace tw::input

extern "C" uint64_t key_pack(const char *s) {
  uint64_t value = 0;
  for (int k = 0; k < 8 && s[k] != '\0'; ++k) {
    value |= uint64_t{static_cast<unsigned char>(s[k])} << (8 * k);
  }
  return value;
}

extern "C" KeyCode key_decode(uint64_t packed) { return tw::input::lookup(packed).code; }
