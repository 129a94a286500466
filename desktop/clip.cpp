// Clipboard exchange with the clipboard server through its named semaphores
// and the shared data block. The step order is the protocol: the server
// relies on it. The layer's waits end when the server's semaphores go (the
// server ended, or was killed); such an exchange fails as one without a
// server does. With a code page switched on, the text crosses as UTF-8, so
// that the desktop's tools get real characters; the server stores what it
// gets.
#include "desktop/desktop.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "codepage/codepage_seam.h"
#include "desktop/clip_protocol_internal.h"
#include "desktop/os2/os2.h"

namespace {

using namespace clip_protocol;

// The first line of the text at offset 4, read no further than the block's
// end whatever the block holds; null when the heap is out.
char *first_line(const char *block, ULONG size) {
  std::size_t n = 0;
  if (size > kTextOffset) {
    const char *text = block + kTextOffset;
    std::size_t limit = size - kTextOffset;
    while (n < limit && text[n] != '\0' && text[n] != '\r' && text[n] != '\n') ++n;
  }
  char *copy = static_cast<char *>(std::malloc(n + 1));
  if (copy == nullptr) return nullptr;
  if (n > 0) std::memcpy(copy, block + kTextOffset, n);
  copy[n] = '\0';
  return copy;
}

// The clipboard's UTF-8 text back in the code page, as a new heap string
// in place of text; null (text freed) when the heap is out.
char *from_utf8(char *text, const tw::codepage::Tables &tables) {
  const std::string converted = tw::codepage::from_utf8(tables, text);
  std::free(text);
  char *copy = static_cast<char *>(std::malloc(converted.size() + 1));
  if (copy != nullptr) std::memcpy(copy, converted.c_str(), converted.size() + 1);
  return copy;
}

// Whether a mutex request left us the owner.
bool owns(APIRET rc) { return rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED; }

}  // namespace

extern "C" char *clip_get(void) {
  HMTX sync = 0;
  HEV get = 0;
  HEV end = 0;
  APIRET rc_sync = DosOpenMutexSem(kSync, &sync);
  APIRET rc_get = rc_sync == NO_ERROR ? DosOpenEventSem(kGet, &get) : rc_sync;
  APIRET rc_end = rc_get == NO_ERROR ? DosOpenEventSem(kEnd, &end) : rc_get;
  if (rc_end != NO_ERROR) {
    if (get != 0) (void)DosCloseEventSem(get);
    if (sync != 0) (void)DosCloseMutexSem(sync);
    return nullptr;
  }
  // A previous owner that died is reported but leaves the mutex to us.
  if (!owns(DosRequestMutexSem(sync, SEM_INDEFINITE_WAIT))) {
    (void)DosCloseEventSem(get);
    (void)DosCloseEventSem(end);
    (void)DosCloseMutexSem(sync);
    return nullptr;
  }
  ULONG posts = 0;
  (void)DosResetEventSem(end, &posts);
  (void)DosPostEventSem(get);
  char *result = nullptr;
  PVOID block = nullptr;
  if (DosWaitEventSem(end, SEM_INDEFINITE_WAIT) == NO_ERROR &&
      DosGetNamedSharedMem(&block, kData, PAG_READ | PAG_WRITE) == NO_ERROR) {
    ULONG size = 0;
    ULONG flags = 0;
    if (DosQueryMem(block, &size, &flags) == NO_ERROR)
      result = first_line(static_cast<const char *>(block), size);
    (void)DosFreeMem(block);
  }
  (void)DosPostEventSem(get);
  (void)DosReleaseMutexSem(sync);
  (void)DosCloseEventSem(get);
  (void)DosCloseEventSem(end);
  (void)DosCloseMutexSem(sync);
  if (const tw::codepage::Tables *tables = tw::codepage::active(); tables && result)
    result = from_utf8(result, *tables);
  return result;
}

extern "C" int clip_put(const char *text) {
  if (text == nullptr) text = "";
  std::string utf8;
  if (const tw::codepage::Tables *tables = tw::codepage::active()) {
    utf8 = tw::codepage::to_utf8(*tables, text);
    text = utf8.c_str();
  }
  HMTX sync = 0;
  HEV put = 0;
  HEV end = 0;
  APIRET rc = DosOpenMutexSem(kSync, &sync);
  if (rc == NO_ERROR) {
    rc = DosOpenEventSem(kPut, &put);
    if (rc == NO_ERROR) {
      rc = DosOpenEventSem(kEnd, &end);
      if (rc != NO_ERROR) (void)DosCloseEventSem(put);
    }
    if (rc != NO_ERROR) (void)DosCloseMutexSem(sync);
  }
  if (rc != NO_ERROR) return static_cast<int>(rc);
  rc = DosRequestMutexSem(sync, SEM_INDEFINITE_WAIT);
  if (!owns(rc)) {
    (void)DosCloseEventSem(put);
    (void)DosCloseEventSem(end);
    (void)DosCloseMutexSem(sync);
    return static_cast<int>(rc);
  }
  ULONG posts = 0;
  (void)DosResetEventSem(end, &posts);
  std::size_t length = std::strlen(text);
  PVOID block = nullptr;
  // A text too long for the 32-bit length field gets no block, like any
  // block that cannot be made: the exchange runs without data, and the put
  // reports that its text did not get there.
  APIRET made =
      length <= kMaxText ? make_block(&block, block_size(length)) : ERROR_NOT_ENOUGH_MEMORY;
  if (made == NO_ERROR) store(static_cast<char *>(block), text, length);
  (void)DosPostEventSem(put);
  APIRET answered = DosWaitEventSem(end, SEM_INDEFINITE_WAIT);
  (void)DosPostEventSem(put);
  (void)DosReleaseMutexSem(sync);
  (void)DosCloseEventSem(put);
  (void)DosCloseEventSem(end);
  (void)DosCloseMutexSem(sync);
  if (made != NO_ERROR) return static_cast<int>(made);
  APIRET freed = DosFreeMem(block);
  return static_cast<int>(answered != NO_ERROR ? answered : freed);
}
