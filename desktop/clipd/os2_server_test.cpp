// The server's part of the layer: who made each post, and the clean-up of
// names that a crash left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "desktop/clipd/os2_server.h"
#include "desktop/os2/os2.h"
#include "desktop/testing/clipd_harness.h"

namespace {

class ServerLayer : public ::testing::Test {
 protected:
  void SetUp() override { harness::unique_scope("os2srv"); }
};

// The server tells a client's second post from the next client's request by
// its poster, also across processes and after the event was reset.
TEST_F(ServerLayer, PostersOfTheLatestPostsAreKnown) {
  HEV e = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\T\\POSTED", &e, 0, 0), NO_ERROR);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HEV h = 0;
    _exit(DosOpenEventSem("\\SEM32\\T\\POSTED", &h) == NO_ERROR && DosPostEventSem(h) == NO_ERROR
              ? 0
              : 1);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  ULONG count = 0;
  EXPECT_EQ(DosResetEventSem(e, &count), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(e), NO_ERROR);

  uint64_t posts = 0;
  ASSERT_EQ(os2_event_posts(e, &posts), NO_ERROR);
  EXPECT_EQ(posts, 2u);
  OS2PROCESS poster{};
  ASSERT_EQ(os2_event_poster(e, 1, &poster), NO_ERROR);
  EXPECT_EQ(poster.pid, static_cast<PID>(child));
  ASSERT_EQ(os2_event_poster(e, 2, &poster), NO_ERROR);
  EXPECT_EQ(poster.pid, static_cast<PID>(getpid()));
  EXPECT_EQ(os2_event_poster(e, 0, &poster), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os2_event_poster(e, 3, &poster), ERROR_INVALID_PARAMETER);
  // Only the latest 64 are kept.
  for (int i = 0; i < 63; ++i) (void)DosPostEventSem(e);
  ASSERT_EQ(os2_event_posts(e, &posts), NO_ERROR);
  EXPECT_EQ(posts, 65u);
  EXPECT_EQ(os2_event_poster(e, 1, &poster), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(os2_event_poster(e, 2, &poster), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);
  EXPECT_EQ(os2_event_posts(e, &posts), ERROR_INVALID_HANDLE);
}

// A maker killed before it linked its new object into place leaves only a
// draft; the clean-up of the name removes drafts whose maker has ended and
// leaves those of a maker that still runs.
TEST_F(ServerLayer, RemovingANameRemovesDraftsOfEndedMakers) {
  std::string file = harness::object_file("\\SHAREMEM\\T\\DRAFTED");
  pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  std::string dead = file + ".draft" + std::to_string(ended) + "_3f9a";
  std::string live = file + ".draft" + std::to_string(getpid()) + "_3f9a";
  for (const std::string &draft : {dead, live}) {
    int fd = open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << draft;
    close(fd);
  }
  EXPECT_EQ(os2_remove_object("\\SHAREMEM\\T\\DRAFTED"), NO_ERROR);
  struct stat st;
  EXPECT_NE(lstat(dead.c_str(), &st), 0);
  EXPECT_EQ(lstat(live.c_str(), &st), 0);
  unlink(live.c_str());
}

}  // namespace
