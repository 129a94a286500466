// The clipboard exchange as both sides see it: the names of the shared
// objects and where the text starts in the data block (after its 32-bit
// length). One definition, so that the client, the server and the tests
// cannot drift apart.
#ifndef TELLWICK_CLIP_PROTOCOL_INTERNAL_H
#define TELLWICK_CLIP_PROTOCOL_INTERNAL_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "desktop/os2/os2.h"

namespace clip_protocol {

inline constexpr PCSZ kSync = "\\SEM32\\QUILLET\\CLIPSYN";
inline constexpr PCSZ kGet = "\\SEM32\\QUILLET\\CLIPGET";
inline constexpr PCSZ kPut = "\\SEM32\\QUILLET\\CLIPPUT";
inline constexpr PCSZ kEnd = "\\SEM32\\QUILLET\\CLIPEND";
inline constexpr PCSZ kData = "\\SHAREMEM\\QUILLET\\CLIPDATA";
inline constexpr PCSZ kNames[] = {kSync, kGet, kPut, kEnd, kData};

// The data block: the text's length as an unsigned 32-bit number, lowest
// byte first; the text from kTextOffset; a NUL after it.
inline constexpr std::size_t kTextOffset = 4;
// The longest text whose length and block size fit in 32 bits.
inline constexpr std::size_t kMaxText = UINT32_MAX - kTextOffset - 1;
constexpr ULONG block_size(std::size_t length) {
  return static_cast<ULONG>(length + kTextOffset + 1);
}

// Fills a block of block_size(length) bytes with text (length bytes and a NUL).
inline void store(char *block, const char *text, std::size_t length) {
  const auto n = static_cast<ULONG>(length);
  for (std::size_t i = 0; i < kTextOffset; ++i) block[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  std::memcpy(block + kTextOffset, text, length);
  block[kTextOffset + length] = '\0';
}

// Creates the data block under its name. The block of the exchange before
// may still be there for a moment (a get's block goes after that client's
// last post, a putting client gives up its own after it has left the
// exchange), so a name still taken is tried again for about 200 ms.
inline APIRET make_block(PVOID *block, ULONG size) {
  APIRET rc = ERROR_ALREADY_EXISTS;
  for (int tries = 0; tries < 210 && rc == ERROR_ALREADY_EXISTS; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::microseconds(tries < 10 ? 50 : 1000));
    rc = DosAllocSharedMem(block, kData, size, PAG_COMMIT | PAG_READ | PAG_WRITE);
  }
  return rc;
}

}  // namespace clip_protocol

#endif
