// The desktop units against a fake of the OS/2-shaped layer: the order of
// the calls, every failure path and the conversions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/testing/clip_block.h"
#include "desktop/testing/os2_fake.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Runs the title, clipboard, drive, beep and session functions on a fake system layer and judges
// them by what that layer recorded. Calls land in `layer.calls` in the order made, as a name with
// arguments, while data handed over, such as titles, blocks and the session record, is kept in
// fields of its own. A test prepares the fake first, through `fail` or the values it is to return,
// then calls the unit and compares. The fake is shared state and its call list grows until it is
// reset or cleared, so loops over failure cases reset it before arranging the next one.
class Fake : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
  // Bound once, before SetUp runs, and still used after later resets. fake::reset() therefore has
  // to clear this same object in place; a replaced one would leave the reference dangling.
  fake::Layer &layer = fake::layer();

  // Matches from the start of the recorded text only, so a bare function name covers that call
  // with whatever arguments. EXPECT_FALSE(called("DosPostEventSem")) thus rules out a post on
  // either event.
  bool called(const std::string &prefix) const {
    for (const std::string &c : layer.calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// ---- window title ----------------------------------------------------------

const std::vector<std::string> kLoadCalls = {
    "DosLoadModule PMWIN",          "DosQueryProcAddr PMWIN 763",   "DosQueryProcAddr PMWIN 888",
    "DosQueryProcAddr PMWIN 716",   "DosQueryProcAddr PMWIN 726",   "DosQueryProcAddr PMWIN 841",
    "DosQueryProcAddr PMWIN 877",   "DosLoadModule PMSHAPI",        "DosQueryProcAddr PMSHAPI 123",
    "DosQueryProcAddr PMSHAPI 124", "DosQueryProcAddr PMSHAPI 125",
};

TEST_F(Fake, AttachRunsEveryStepInOrder) {
  pm_attach();
  EXPECT_EQ(pm_available, 1);
  std::vector<std::string> expected = kLoadCalls;
  // The numbers show results being handed on: anchor block 5 goes into the queue's creation, and
  // switch handle 7 into the query of the window-list entry.
  expected.insert(expected.end(), {"DosGetInfoBlocks", "WinInitialize 0", "WinCreateMsgQueue 5 0",
                                   "WinQuerySwitchHandle 0 4242", "WinQuerySwitchEntry 7"});
  EXPECT_THAT(layer.calls, ElementsAreArray(expected));
  // Type 3 is a Presentation Manager program. Attach writes it straight into the process
  // information block, which leaves no entry in the call list, so the field itself is checked.
  EXPECT_EQ(layer.pib.pib_ultype, 3u);
  EXPECT_THAT(layer.load_buffers, ElementsAre(512u, 512u));
}

// DosGetInfoBlocks is the first step after loading, so its absence shows that attach stopped
// there.
TEST_F(Fake, MissingModuleLeavesTitleOff) {
  for (const char *missing : {"PMWIN", "PMSHAPI"}) {
    fake::reset();
    layer.modules.erase(missing);
    pm_attach();
    EXPECT_EQ(pm_available, 0) << missing;
    EXPECT_FALSE(called("DosGetInfoBlocks")) << missing;
    pm_set_title("x");
    EXPECT_THAT(layer.window_titles, IsEmpty()) << missing;
  }
}

// A module's lookups are judged together, not one by one: with 763, the first of PMWIN, missing,
// the other five are still asked for. PMSHAPI is loaded only once PMWIN is complete. The ordinals
// chosen include the first and the last of each module.
TEST_F(Fake, MissingOrdinalLeavesTitleOffAfterAllLookups) {
  for (auto [module, ordinal] : std::vector<std::pair<std::string, ULONG>>{
           {"PMWIN", 763}, {"PMWIN", 726}, {"PMWIN", 877}, {"PMSHAPI", 123}, {"PMSHAPI", 125}}) {
    fake::reset();
    layer.missing_ordinals.insert({module, ordinal});
    pm_load();
    EXPECT_EQ(pm_available, 0) << module << " " << ordinal;
    // Every lookup of the failing module still ran before the test.
    std::size_t lookups = 0;
    for (const std::string &c : layer.calls)
      if (c.rfind("DosQueryProcAddr " + module + " ", 0) == 0) ++lookups;
    EXPECT_EQ(lookups, module == "PMWIN" ? 6u : 3u) << module << " " << ordinal;
    EXPECT_EQ(called("DosLoadModule PMSHAPI"), module == "PMSHAPI");
  }
}

TEST_F(Fake, LoadAloneSucceedsAndTheUnnamedEntriesAreNeverCalled) {
  pm_load();
  EXPECT_EQ(pm_available, 1);
  // Compared before pm_attach adds to the list: loading alone is two module loads and nine
  // lookups, with no window call yet.
  EXPECT_THAT(layer.calls, ElementsAreArray(kLoadCalls));
  pm_attach();
  pm_set_title("t");
  EXPECT_FALSE(called("unnamed entry called"));
}

// The queue is the one step whose failure has something to undo: the anchor block exists by then
// and no queue does.
TEST_F(Fake, FailedQueueGivesTheAnchorBlockBack) {
  layer.queue = 0;
  pm_attach();
  EXPECT_EQ(pm_available, 0);
  // Keeps size() - 2 below from wrapping round when fewer than two calls were made.
  ASSERT_GE(layer.calls.size(), 2u);
  EXPECT_EQ(layer.calls[layer.calls.size() - 2], "WinCreateMsgQueue 5 0");
  EXPECT_EQ(layer.calls.back(), "WinTerminate 5");
  pm_set_title("x");
  EXPECT_THAT(layer.window_titles, IsEmpty());
}

// Each case expects the failing step to be the very last call, so nothing is tried after it and
// nothing is undone, even when the anchor block and queue already exist.
TEST_F(Fake, OtherAttachFailuresStopSilently) {
  struct Case {
    const char *what;
    void (*arrange)(fake::Layer &);
    const char *last_call;
  };
  const Case cases[] = {
      {"info blocks", [](fake::Layer &l) { l.fail["DosGetInfoBlocks"] = ERROR_INVALID_PARAMETER; },
       "DosGetInfoBlocks"},
      {"anchor block", [](fake::Layer &l) { l.anchor = 0; }, "WinInitialize 0"},
      {"switch handle", [](fake::Layer &l) { l.switch_handle = 0; }, "WinQuerySwitchHandle 0 4242"},
      {"switch entry", [](fake::Layer &l) { l.query_entry_result = 1; }, "WinQuerySwitchEntry 7"},
  };
  for (const Case &c : cases) {
    fake::reset();
    // Has to follow the reset, which would wipe what the case arranges.
    c.arrange(layer);
    pm_attach();
    EXPECT_EQ(pm_available, 0) << c.what;
    EXPECT_EQ(layer.calls.back(), c.last_call) << c.what;
    EXPECT_FALSE(called("WinTerminate")) << c.what;
  }
}

TEST_F(Fake, TitleIsCutAfterSixtyCharacters) {
  pm_attach();
  ASSERT_EQ(pm_available, 1);
  const std::string sixty(60, 'a');
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"short", "short"},
      {sixty, sixty},
      {sixty + "b", sixty},
      {std::string(9000, 'c'), std::string(60, 'c')},  // longer than the buffer
  };
  for (const Case &c : cases) {
    // Emptied for each case so that the single element expected, and index 0 below, belong to this
    // title.
    layer.window_titles.clear();
    layer.switch_titles.clear();
    layer.switch_title_bytes.clear();
    pm_set_title("%s", c.text.c_str());
    ASSERT_THAT(layer.window_titles, ElementsAre(c.shown));
    ASSERT_THAT(layer.switch_titles, ElementsAre(c.shown));
    const std::vector<char> &bytes = layer.switch_title_bytes[0];
    // The rest of the entry's title field must be NUL up to index 60, or the tail of a longer
    // title could show. For "short" that is bytes 5 to 60; for sixty characters only byte 60, the
    // terminator.
    for (std::size_t i = c.shown.size(); i <= 60; ++i) EXPECT_EQ(bytes[i], '\0') << i;
  }
  EXPECT_EQ(layer.calls.back(), "WinChangeSwitchEntry 7");
  layer.window_titles.clear();
  pm_set_title("%s-%d", "key", 42);
  EXPECT_THAT(layer.window_titles, ElementsAre("key-42"));
}

// ---- clipboard -------------------------------------------------------------

// The layout itself, pinned byte by byte: length lowest byte first, text, NUL.
TEST(ClipLayout, LengthTextAndNul) {
  EXPECT_EQ(block_of("x"), (std::vector<char>{1, 0, 0, 0, 'x', 0}));
  // Four length bytes, 258 characters and the NUL make 263. A text above 255 is needed to see the
  // byte order: 258 is 2 + 1 * 256, so byte 1 holds 1.
  EXPECT_EQ(block_of(std::string(0x102, 'a')).size(), 0x102u + 5);
  EXPECT_EQ(block_of(std::string(0x102, 'a'))[1], 1);
  EXPECT_EQ(block_of(""), (std::vector<char>{0, 0, 0, 0, 0}));
}

// CLIPEND is reset before the request is posted; the other way round, a quick answer could be
// wiped and the wait would never end. The second post on CLIPGET tells the server that the client
// is done, so it comes after the block is freed and before the mutex lets the next client in.
const std::vector<std::string> kGetCalls = {
    "DosOpenMutexSem CLIPSYN",
    "DosOpenEventSem CLIPGET",
    "DosOpenEventSem CLIPEND",
    "DosRequestMutexSem CLIPSYN -1",
    "DosResetEventSem CLIPEND",
    "DosPostEventSem CLIPGET",
    "DosWaitEventSem CLIPEND -1",
    "DosGetNamedSharedMem CLIPDATA 3",
    "DosQueryMem",
    "DosFreeMem",
    "DosPostEventSem CLIPGET",
    "DosReleaseMutexSem CLIPSYN",
    "DosCloseEventSem CLIPGET",
    "DosCloseEventSem CLIPEND",
    "DosCloseMutexSem CLIPSYN",
};

TEST_F(Fake, GetRunsTheExchangeInOrder) {
  layer.block = block_of("hello");
  char *text = clip_get();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "hello");
  std::free(text);
  EXPECT_THAT(layer.calls, ElementsAreArray(kGetCalls));
}

// The text ends at the first line end, the NUL or the end of the block, whichever comes first. A
// header claiming 9 bytes with only "abc" behind it gives "abc", so the stated length is not
// relied on. A block shorter than its header gives an empty string, not null, which is kept for
// failures.
TEST_F(Fake, GetReturnsTheFirstLineBoundedByTheBlock) {
  struct Case {
    std::vector<char> block;
    const char *expected;
  };
  std::vector<char> no_nul = {9, 0, 0, 0, 'a', 'b', 'c'};  // length lies, no NUL
  std::vector<char> short_block = {1, 0};                  // smaller than its header
  const Case cases[] = {
      {block_of("first\r\nsecond"), "first"},
      {block_of("first\nsecond\n"), "first"},
      {block_of("only\r"), "only"},
      {block_of("\nstarts with a line end"), ""},
      {block_of("\rstarts with a return"), ""},
      {block_of(""), ""},
      {no_nul, "abc"},
      {short_block, ""},
  };
  for (const Case &c : cases) {
    fake::reset();
    layer.block = c.block;
    char *text = clip_get();
    ASSERT_NE(text, nullptr) << c.expected;
    EXPECT_STREQ(text, c.expected);
    std::free(text);
  }
}

// Without all three handles the mutex is not even requested, so a failed get neither blocks nor
// disturbs another client's exchange.
TEST_F(Fake, GetWithoutServerStopsBeforeWaiting) {
  for (const char *missing :
       {"DosOpenMutexSem CLIPSYN", "DosOpenEventSem CLIPGET", "DosOpenEventSem CLIPEND"}) {
    fake::reset();
    layer.fail[missing] = ERROR_SEM_NOT_FOUND;
    EXPECT_EQ(clip_get(), nullptr) << missing;
    EXPECT_FALSE(called("DosRequestMutexSem")) << missing;
    EXPECT_FALSE(called("DosPostEventSem")) << missing;
    EXPECT_FALSE(called("DosWaitEventSem")) << missing;
  }
  // Handles opened before the failing one are given back.
  fake::reset();
  layer.fail["DosOpenEventSem CLIPEND"] = ERROR_SEM_NOT_FOUND;
  EXPECT_EQ(clip_get(), nullptr);
  // CLIPEND gets no close, since its open gave no handle.
  EXPECT_THAT(layer.calls, ElementsAre("DosOpenMutexSem CLIPSYN", "DosOpenEventSem CLIPGET",
                                       "DosOpenEventSem CLIPEND", "DosCloseEventSem CLIPGET",
                                       "DosCloseMutexSem CLIPSYN"));
}

// The mutex is held and the server has answered by now, so the second post and the release still
// have to run; without them the server would keep this exchange open and other clients would wait.
TEST_F(Fake, GetWithoutBlockCompletesTheExchange) {
  layer.has_block = false;
  EXPECT_EQ(clip_get(), nullptr);
  std::vector<std::string> expected = kGetCalls;
  // Entries 8 and 9 go; the end of the range is exclusive, so the second post at 10 stays.
  expected.erase(expected.begin() + 8, expected.begin() + 10);  // no DosQueryMem, no DosFreeMem
  EXPECT_THAT(layer.calls, ElementsAreArray(expected));
}

// The block is made only under the mutex, because its name is shared by the clients, and it is
// freed last, long after the server's answer. For "hello" its size is 4 + 5 + 1 = 10; 19 is 0x13,
// commit, write and read.
const std::vector<std::string> kPutCalls = {
    "DosOpenMutexSem CLIPSYN",  "DosOpenEventSem CLIPPUT",
    "DosOpenEventSem CLIPEND",  "DosRequestMutexSem CLIPSYN -1",
    "DosResetEventSem CLIPEND", "DosAllocSharedMem CLIPDATA 10 19",
    "DosPostEventSem CLIPPUT",  "DosWaitEventSem CLIPEND -1",
    "DosPostEventSem CLIPPUT",  "DosReleaseMutexSem CLIPSYN",
    "DosCloseEventSem CLIPPUT", "DosCloseEventSem CLIPEND",
    "DosCloseMutexSem CLIPSYN", "DosFreeMem",
};

TEST_F(Fake, PutRunsTheExchangeInOrderAndFillsTheBlock) {
  EXPECT_EQ(clip_put("hello"), 0);
  EXPECT_THAT(layer.calls, ElementsAreArray(kPutCalls));
  EXPECT_EQ(layer.alloc_flags, 0x13u);
  EXPECT_EQ(layer.put_block, block_of("hello"));
}

// Unlike a get, a put does not cut at a line end. Null and "" both give the five-byte block of an
// empty text.
TEST_F(Fake, PutStoresTheTextAsGiven) {
  for (const std::string text : {"", "a\r\nb\n", "\n", "line one\nline two"}) {
    fake::reset();
    EXPECT_EQ(clip_put(text.c_str()), 0);
    EXPECT_EQ(layer.alloc_size, clip_protocol::block_size(text.size()));
    EXPECT_EQ(layer.put_block, block_of(text)) << text;
  }
  fake::reset();
  EXPECT_EQ(clip_put(nullptr), 0);
  EXPECT_EQ(layer.put_block, block_of(""));
}

// Freeing is the last step of a put, so its error becomes the result although the exchange itself
// has completed.
TEST_F(Fake, PutReturnsTheResultOfFreeingItsBlock) {
  layer.fail["DosFreeMem"] = ERROR_INVALID_ADDRESS;
  EXPECT_EQ(clip_put("x"), ERROR_INVALID_ADDRESS);
}

TEST_F(Fake, PutWithoutServerReturnsTheOpenError) {
  for (const char *missing :
       {"DosOpenMutexSem CLIPSYN", "DosOpenEventSem CLIPPUT", "DosOpenEventSem CLIPEND"}) {
    fake::reset();
    layer.fail[missing] = ERROR_SEM_NOT_FOUND;
    EXPECT_EQ(clip_put("x"), ERROR_SEM_NOT_FOUND) << missing;
    EXPECT_FALSE(called("DosRequestMutexSem")) << missing;
    EXPECT_FALSE(called("DosPostEventSem")) << missing;
    EXPECT_FALSE(called("DosWaitEventSem")) << missing;
    EXPECT_FALSE(called("DosAllocSharedMem")) << missing;
  }
}

TEST_F(Fake, PutWaitsBrieflyForTheNameOfTheBlockBefore) {
  layer.fail["DosAllocSharedMem CLIPDATA 6 19"] = ERROR_ALREADY_EXISTS;
  // The first three attempts fail and the fourth succeeds, hence the count of 4. The 6 in the key
  // is the block size for "x": 4 + 1 + 1.
  layer.fail_times["DosAllocSharedMem CLIPDATA 6 19"] = 3;
  EXPECT_EQ(clip_put("x"), 0);
  EXPECT_EQ(std::count(layer.calls.begin(), layer.calls.end(), "DosAllocSharedMem CLIPDATA 6 19"),
            4);
  EXPECT_EQ(layer.put_block, block_of("x"));
  // A name that stays taken: the exchange goes on without data, in bounded
  // time, and the put says that its text did not get there.
  fake::reset();
  // With no fail_times the name stays taken for good, so only the put's own limit ends the
  // retries.
  layer.fail["DosAllocSharedMem CLIPDATA 6 19"] = ERROR_ALREADY_EXISTS;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(clip_put("x"), ERROR_ALREADY_EXISTS);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // No block was made, so there is no DosFreeMem after the handles are closed.
  EXPECT_EQ(layer.calls.back(), "DosCloseMutexSem CLIPSYN");
}

TEST_F(Fake, PutWithoutBlockStillRunsTheExchangeAndFails) {
  layer.fail["DosAllocSharedMem CLIPDATA 6 19"] = ERROR_NOT_ENOUGH_MEMORY;
  EXPECT_EQ(clip_put("x"), ERROR_NOT_ENOUGH_MEMORY);
  std::vector<std::string> expected = kPutCalls;
  // The list was written for "hello"; "x" needs 6 bytes instead of 10. A single entry here also
  // shows that an error other than ERROR_ALREADY_EXISTS is not retried.
  expected[5] = "DosAllocSharedMem CLIPDATA 6 19";
  expected.pop_back();  // no DosFreeMem
  EXPECT_THAT(layer.calls, ElementsAreArray(expected));
}

// The layer's waits end with ERROR_SEM_NOT_FOUND when the server's
// semaphores go. A client then fails as one without a server does: it asks
// nothing more of a mutex it did not get, and reads no block after an
// answer that did not come.
TEST_F(Fake, ServerGoneDuringTheExchangeFailsIt) {
  struct Case {
    const char *gone;
    std::vector<std::string> get_calls;
  };
  std::vector<std::string> no_mutex = {"DosOpenMutexSem CLIPSYN",  "DosOpenEventSem CLIPGET",
                                       "DosOpenEventSem CLIPEND",  "DosRequestMutexSem CLIPSYN -1",
                                       "DosCloseEventSem CLIPGET", "DosCloseEventSem CLIPEND",
                                       "DosCloseMutexSem CLIPSYN"};
  std::vector<std::string> no_answer = kGetCalls;
  // Drops the three block calls, entries 7 to 9. The second post and the release stay, because the
  // mutex is still held when the wait fails.
  no_answer.erase(no_answer.begin() + 7, no_answer.begin() + 10);  // no block read
  const Case cases[] = {
      {"DosRequestMutexSem CLIPSYN -1", no_mutex},
      {"DosWaitEventSem CLIPEND -1", no_answer},
  };
  for (const Case &c : cases) {
    fake::reset();
    // A readable block is there on purpose: a get that ignored the failed wait would return
    // "stale" instead of null.
    layer.block = block_of("stale");
    layer.fail[c.gone] = ERROR_SEM_NOT_FOUND;
    EXPECT_EQ(clip_get(), nullptr) << c.gone;
    EXPECT_THAT(layer.calls, ElementsAreArray(c.get_calls)) << c.gone;
    fake::reset();
    layer.fail[c.gone] = ERROR_SEM_NOT_FOUND;
    EXPECT_EQ(clip_put("x"), ERROR_SEM_NOT_FOUND) << c.gone;
    // Without the mutex no block was made and closing ends the put. After a failed wait the block
    // exists and is freed last, and that success must not hide the wait's error. The comparison is
    // by content, as no_mutex[3] is a std::string.
    EXPECT_EQ(layer.calls.back(), c.gone == no_mutex[3] ? "DosCloseMutexSem CLIPSYN" : "DosFreeMem")
        << c.gone;
  }
  // A mutex whose owner died is ours: the exchange runs.
  fake::reset();
  layer.block = block_of("after");
  // A non-zero code that still grants the mutex. Taking it for a failure would skip the release
  // and leave the other clients waiting.
  layer.fail["DosRequestMutexSem CLIPSYN -1"] = ERROR_SEM_OWNER_DIED;
  char *text = clip_get();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "after");
  std::free(text);
  EXPECT_THAT(layer.calls, ElementsAreArray(kGetCalls));
}

// ---- drives, beep and sessions ---------------------------------------------

TEST_F(Fake, DrivesCountFromZeroForA) {
  struct Case {
    ULONG system;
    int ours;
  };
  // The system counts drives from 1 for A, so 3, its C, becomes 2 here.
  for (Case c : {Case{1, 0}, Case{3, 2}, Case{26, 25}}) {
    layer.disk = c.system;
    EXPECT_EQ(sys_get_drive(), c.ours);
  }
  layer.calls.clear();
  EXPECT_EQ(sys_set_drive(2), 0);
  EXPECT_EQ(sys_set_drive(0), 0);
  EXPECT_THAT(layer.calls, ElementsAre("DosSetDefaultDisk 3", "DosSetDefaultDisk 1"));
  // Drive 26 is one past Z and is sent on as 27: the range is left to the layer, whose code comes
  // back unchanged.
  layer.fail["DosSetDefaultDisk 27"] = ERROR_INVALID_DRIVE;
  EXPECT_EQ(sys_set_drive(26), ERROR_INVALID_DRIVE);
  // 0xD is binary 1101, bits 0, 2 and 3. Bit 0 is A on both sides, so the map is not shifted as
  // the drive numbers are.
  layer.disk_map = 0xD;  // A, C and D
  EXPECT_EQ(sys_drive_map(), 0xDu);
}

// 20 Hz is below the allowed 37, yet the call is still recorded: the limits are the layer's to
// check.
TEST_F(Fake, BeepPassesItsArgumentsAndResult) {
  EXPECT_EQ(sys_beep(440, 100), 0);
  layer.fail["DosBeep 20 5"] = ERROR_INVALID_FREQUENCY;
  EXPECT_EQ(sys_beep(20, 5), ERROR_INVALID_FREQUENCY);
  EXPECT_THAT(layer.calls, ElementsAre("DosBeep 440 100", "DosBeep 20 5"));
}

TEST_F(Fake, SessionStartFillsTheRecord) {
  EXPECT_EQ(sys_start_session("viewer.exe"), 0);
  EXPECT_THAT(layer.calls, ElementsAre("DosStartSession"));
  const STARTDATA &s = layer.start;
  // The size of the record up to and including ObjectBuffLen with four-byte pointers, as on 32-bit
  // OS/2. It is a fixed number because sizeof gives more where pointers take eight bytes.
  EXPECT_EQ(s.Length, 60);
  EXPECT_EQ(s.Related, 0);
  // 1 asks for a background session, so the caller keeps the foreground.
  EXPECT_EQ(s.FgBg, 1);
  EXPECT_EQ(s.TraceOpt, 0);
  EXPECT_EQ(s.PgmTitle, nullptr);
  // Compared through the fake's own string, as the record is read after the call has returned and
  // the name pointer in it need only hold during the call.
  EXPECT_EQ(layer.start_name, "viewer.exe");
  EXPECT_EQ(s.PgmInputs, nullptr);
  EXPECT_EQ(s.TermQ, nullptr);
  EXPECT_EQ(s.Environment, nullptr);
  EXPECT_EQ(s.InheritOpt, 0);
  EXPECT_EQ(s.SessionType, 3);
  EXPECT_EQ(s.IconFile, nullptr);
  EXPECT_EQ(s.PgmHandle, 0u);
  EXPECT_EQ(s.PgmControl, 0);
  EXPECT_EQ(s.InitXPos, 0);
  EXPECT_EQ(s.InitYPos, 0);
  EXPECT_EQ(s.InitXSize, 100);
  EXPECT_EQ(s.InitYSize, 100);
  EXPECT_EQ(s.Reserved, 0);
  // Only the pointer is tested; the buffer may be gone by now and must not be read.
  EXPECT_NE(s.ObjectBuffer, nullptr);
  EXPECT_EQ(s.ObjectBuffLen, 512u);
  layer.fail["DosStartSession"] = ERROR_FILE_NOT_FOUND;
  EXPECT_EQ(sys_start_session("missing"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
