// Tone, drives and session start: one system call each, with drives
// numbered from 0 for A on top of the system's numbering from 1.
#include "desktop/desktop.h"

#include <cstddef>

#include "desktop/os2/os2.h"

namespace {

constexpr std::size_t kObjectBuffer = 512;
constexpr USHORT kStartDataLength = 60;
constexpr USHORT kBackground = 1;
constexpr USHORT kPmSession = 3;
constexpr USHORT kInitialSize = 100;

}  // namespace

extern "C" int sys_beep(int frequency, int duration) {
  return static_cast<int>(DosBeep(static_cast<ULONG>(frequency), static_cast<ULONG>(duration)));
}

// Drive 2 (C) becomes 3, the one number that DosSetDefaultDisk in system.cpp accepts.
extern "C" int sys_set_drive(int drive) {
  return static_cast<int>(DosSetDefaultDisk(static_cast<ULONG>(drive + 1)));
}

// The reverse shift: 3 from the system gives 2. If the query left the zero in place, the result
// would be -1.
extern "C" int sys_get_drive(void) {
  ULONG drive = 0;
  ULONG map = 0;
  (void)DosQueryCurrentDisk(&drive, &map);
  return static_cast<int>(drive) - 1;
}

// The map needs no shift, since bit 0 already stands for A: C alone is 1 << 2, or 4.
extern "C" uint32_t sys_drive_map(void) {
  ULONG drive = 0;
  ULONG map = 0;
  (void)DosQueryCurrentDisk(&drive, &map);
  return map;
}

// Only the system's return code reaches the caller; session and process id are dropped. A null or
// empty program comes back as ERROR_INVALID_PARAMETER.
extern "C" int sys_start_session(const char *program) {
  char object[kObjectBuffer];
  STARTDATA data{};
  data.Length = kStartDataLength;
  data.Related = 0;
  data.FgBg = kBackground;
  data.TraceOpt = 0;
  data.PgmTitle = nullptr;
  // The cast only satisfies the field's type: DosStartSession copies the name before building the
  // argument list.
  data.PgmName = const_cast<PSZ>(program);
  data.PgmInputs = nullptr;
  data.TermQ = nullptr;
  data.Environment = nullptr;
  data.InheritOpt = 0;
  data.SessionType = kPmSession;
  data.IconFile = nullptr;
  data.PgmHandle = 0;
  data.PgmControl = 0;
  data.InitXPos = 0;
  data.InitYPos = 0;
  data.InitXSize = kInitialSize;
  data.InitYSize = kInitialSize;
  data.Reserved = 0;
  data.ObjectBuffer = object;
  data.ObjectBuffLen = sizeof object;
  ULONG session = 0;
  PID pid = 0;
  return static_cast<int>(DosStartSession(&data, &session, &pid));
}
