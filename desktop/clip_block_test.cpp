// The exact data block of the exchange, seen by a server stand-in in the
// test on the real layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/clip_protocol_internal.h"
#include "desktop/clipd/os2_server.h"
#include "desktop/desktop.h"
#include "desktop/os2/os2.h"
#include "desktop/os2/os2_seam.h"
#include "desktop/testing/clip_block.h"
#include "desktop/testing/clip_exchange.h"
#include "desktop/testing/clipd_harness.h"

namespace {

using namespace clip_protocol;
using namespace clip_exchange;

// Serves one exchange of the given kind on the test's own semaphores and
// hands the block it saw (for a put) or creates `answer` (for a get).
class StandIn {
 public:
  StandIn() {
    EXPECT_EQ(DosCreateMutexSem(kSync, &sync_, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(kGet, &get_, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(kPut, &put_, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(kEnd, &end_, 0, 0), NO_ERROR);
  }
  ~StandIn() {
    DosCloseEventSem(end_);
    DosCloseEventSem(put_);
    DosCloseEventSem(get_);
    DosCloseMutexSem(sync_);
  }

  // One put: returns the bytes of the client's block (empty when none).
  std::thread serve_put(std::vector<char> *seen) {
    return std::thread([this, seen] {
      ULONG n = 0;
      EXPECT_EQ(DosWaitEventSem(put_, 10000), NO_ERROR);
      DosResetEventSem(put_, &n);
      PVOID b = nullptr;
      if (DosGetNamedSharedMem(&b, kData, PAG_READ | PAG_WRITE) == NO_ERROR) {
        ULONG size = 0, flags = 0;
        DosQueryMem(b, &size, &flags);
        seen->assign(static_cast<char *>(b), static_cast<char *>(b) + size);
        DosFreeMem(b);
      }
      DosPostEventSem(end_);
      EXPECT_EQ(DosWaitEventSem(put_, 10000), NO_ERROR);
      DosResetEventSem(put_, &n);  // the client's second post is spent
    });
  }

  // One get answered with a block of exactly these bytes.
  std::thread serve_get(std::vector<char> bytes) {
    return std::thread([this, bytes] {
      ULONG n = 0;
      EXPECT_EQ(DosWaitEventSem(get_, 10000), NO_ERROR);
      DosResetEventSem(get_, &n);
      PVOID b = nullptr;
      EXPECT_EQ(DosAllocSharedMem(&b, kData, static_cast<ULONG>(bytes.size()),
                                  PAG_COMMIT | PAG_READ | PAG_WRITE),
                NO_ERROR);
      std::copy(bytes.begin(), bytes.end(), static_cast<char *>(b));
      DosPostEventSem(end_);
      EXPECT_EQ(DosWaitEventSem(get_, 10000), NO_ERROR);
      DosResetEventSem(get_, &n);  // the client's second post is spent
      DosFreeMem(b);
    });
  }

 private:
  HMTX sync_ = 0;
  HEV get_ = 0, put_ = 0, end_ = 0;
};

TEST(ClipBlock, PutWritesLengthAndTextAsGiven) {
  harness::unique_scope("block");
  StandIn server;
  for (const std::string text : {"", "two\r\nlines\n", "x"}) {
    std::vector<char> seen;
    std::thread t = server.serve_put(&seen);
    EXPECT_EQ(clip_put(text.c_str()), 0);
    t.join();
    EXPECT_EQ(seen, block_of(text)) << text;
    EXPECT_EQ(seen.size(), clip_protocol::block_size(text.size()));
  }
  EXPECT_FALSE(name_exists(kData));
}

TEST(ClipBlock, GetReadsNoFurtherThanTheBlock) {
  harness::unique_scope("bound");
  StandIn server;
  // No NUL anywhere and a length that claims more: the copy ends with the
  // block. Sizes around a page make a read past the mapping fault.
  for (std::size_t size :
       {std::size_t{4}, std::size_t{7}, std::size_t{4000}, std::size_t{4096 * 2}}) {
    std::vector<char> bytes(size, 'q');
    bytes[0] = '\xff';
    bytes[1] = '\xff';
    bytes[2] = '\xff';
    bytes[3] = '\x7f';
    std::thread t = server.serve_get(bytes);
    std::string got = get_text();
    t.join();
    EXPECT_EQ(got, std::string(size - 4, 'q')) << size;
  }
}

}  // namespace
