// The recording reader on any bytes: it ends (at the end or with a message
// naming the line), never crashes, and the times it hands out never go
// back. Then the same bytes as reads of a recording: written and read back,
// every read comes back exactly, text or bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/asciicast.h"

namespace {

void read_any(const uint8_t *data, size_t size) {
  std::FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (f == nullptr) return;
  tw::CastReader reader(f, "fuzz");
  if (reader.read_header()) {
    int64_t last = 0;
    for (tw::CastEvent e; reader.next(e);) {
      if (e.ms < last) __builtin_trap();
      last = e.ms;
    }
  } else if (reader.error().empty()) {
    __builtin_trap();
  }
  std::fclose(f);
}

void round_trip(const uint8_t *data, size_t size) {
  const int fd = memfd_create("cast", 0);
  if (fd < 0) return;
  std::vector<std::string> reads;
  // Each read is as long as its first byte says, up to 16.
  for (size_t i = 0; i < size;) {
    const size_t n = std::min<size_t>(size - i, 1 + data[i] % 16);
    reads.emplace_back(reinterpret_cast<const char *>(data + i), n);
    i += n;
  }
  {
    tw::CastWriter writer(dup(fd));
    writer.header(80, 24, 0, "xterm");
    for (size_t i = 0; i < reads.size(); ++i)
      writer.input(static_cast<int64_t>(i),
                   {reinterpret_cast<const unsigned char *>(reads[i].data()), reads[i].size()});
    if (!writer.failure().empty()) __builtin_trap();
  }
  std::FILE *f = fdopen(fd, "r");
  std::rewind(f);
  tw::CastReader reader(f, "written");
  if (!reader.read_header()) __builtin_trap();
  size_t i = 0;
  for (tw::CastEvent e; reader.next(e); ++i) {
    if (i >= reads.size() || e.bytes != reads[i] || e.ms != static_cast<int64_t>(i))
      __builtin_trap();
  }
  if (i != reads.size() || !reader.error().empty()) __builtin_trap();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  read_any(data, size);
  // Writing and reading back costs a JSON text per read: a prefix is enough
  // to meet every kind of read, and keeps the runs many.
  round_trip(data, std::min<size_t>(size, 512));
  return 0;
}
