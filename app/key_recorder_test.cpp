/*
 * Sends hand-made keys through the recorder into a file in memory, reads the recording back and
 * compares its events as "ms:bytes" text. The recording starts at clock 1000, so a key at 1010
 * comes back as 10.
 */
#include "app/key_recorder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

decoder::Key key_of(const std::string &bytes, int64_t first, int64_t last) {
  decoder::Key k;
  for (char c : bytes) k.bytes[k.length++] = static_cast<unsigned char>(c);
  k.first_ms = first;
  k.last_ms = last;
  return k;
}

// The keys recorded and read back: each input event as "ms:bytes".
std::vector<std::string> recorded(const std::vector<decoder::Key> &keys, std::string *text = nullptr) {
  const int fd = memfd_create("rec", 0);
  {
    // The writer gets a duplicate so that fd itself stays open for reading once the writer is
    // gone. Both share one file offset, hence the rewind before the reading.
    tw::CastWriter writer(dup(fd));
    writer.header(80, 24, 0, "xterm");
    tw::KeyRecorder recorder(writer, 1000);
    for (const auto &k : keys) recorder.key(k);
    // Without this a lead byte held at the end, like the last \xc3 in the second test, would be
    // missing.
    recorder.flush();
  }
  std::FILE *f = fdopen(fd, "r");
  std::rewind(f);
  if (text != nullptr) {
    char buf[4096];
    text->assign(buf, std::fread(buf, 1, sizeof buf, f));
    std::rewind(f);
  }
  tw::CastReader reader(f, "rec");
  std::vector<std::string> events;
  if (reader.read_header())
    for (tw::CastEvent e; reader.next(e);) events.push_back(std::to_string(e.ms) + ":" + e.bytes);
  EXPECT_EQ(reader.error(), "");
  std::fclose(f);
  return events;
}

TEST(KeyRecorder, ACharacterSpreadOverKeysIsWrittenWholeAsText) {
  std::string text;
  const auto events = recorded({key_of("a", 1000, 1000), key_of("\xe2", 1010, 1010), key_of("\x82", 1010, 1010),
                                key_of("\xac", 1011, 1011), key_of("\x1b[A", 1100, 1100)},
                               &text);
  // The three bytes of the euro sign go out at the time of the first, 10, although the last came
  // at 11.
  EXPECT_EQ(events, (std::vector<std::string>{"0:a", "10:\xe2\x82\xac", "100:\x1b[A"}));
  EXPECT_EQ(text.find("tellwick_input"), std::string::npos) << text;
}

TEST(KeyRecorder, BytesThatFormNoCharacterGoOutAsBytes) {
  // 8-bit Meta, a lead byte cut off by another key, a surrogate's start.
  const auto events = recorded({key_of("\xe1", 1000, 1000), key_of("\xc3", 1001, 1001), key_of("a", 1001, 1001),
                                key_of("\xed", 1002, 1002), key_of("\xa0", 1002, 1002), key_of("\xc3", 1003, 1003)});
  // After \xed a continuation may reach only 0x9F, so \xa0 ends the held byte and both go out
  // alone.
  EXPECT_EQ(events, (std::vector<std::string>{"0:\xe1", "1:\xc3", "1:a", "2:\xed", "2:\xa0", "3:\xc3"}));
}

TEST(KeyRecorder, ASequenceKeepsItsTimesAsFarAsAReplayAllows) {
  const auto events = recorded({key_of("\x1b" "a", 1000, 1500), key_of("\x1b[1;5A", 2000, 2700),
                                key_of("\x1b[B", 3000, 3000)});
  // ESC and a lie 500 ms apart, under the limit of 600, and keep both times. The next key spans
  // 700 ms, so it goes out whole at its first byte's time.
  EXPECT_EQ(events, (std::vector<std::string>{"0:\x1b", "500:a", "1000:\x1b[1;5A", "2000:\x1b[B"}));
}

}  // namespace
