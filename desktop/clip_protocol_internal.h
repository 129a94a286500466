// The clipboard exchange as both sides see it: the names of the shared
// objects and where the text starts in the data block (after its 32-bit
// length). One definition, so that the client, the server and the tests
// cannot drift apart.
#ifndef TELLWICK_CLIP_PROTOCOL_INTERNAL_H
#define TELLWICK_CLIP_PROTOCOL_INTERNAL_H

#include <cstddef>

#include "desktop/os2/os2.h"

namespace clip_protocol {

inline constexpr PCSZ kSync = "\\SEM32\\QUILLET\\CLIPSYN";
inline constexpr PCSZ kGet = "\\SEM32\\QUILLET\\CLIPGET";
inline constexpr PCSZ kPut = "\\SEM32\\QUILLET\\CLIPPUT";
inline constexpr PCSZ kEnd = "\\SEM32\\QUILLET\\CLIPEND";
inline constexpr PCSZ kData = "\\SHAREMEM\\QUILLET\\CLIPDATA";
inline constexpr PCSZ kNames[] = {kSync, kGet, kPut, kEnd, kData};
inline constexpr std::size_t kTextOffset = 4;

}  // namespace clip_protocol

#endif
