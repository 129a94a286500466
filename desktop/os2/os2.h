/* The OS/2-shaped system layer the desktop services are written against: the
   Control Program and session-manager calls they use, with the records and
   constants they need, implemented on POSIX. Return codes are the system's:
   0 for success, an ERROR_ value otherwise. */
#ifndef TELLWICK_DESKTOP_OS2_OS2_H
#define TELLWICK_DESKTOP_OS2_OS2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t ULONG;
typedef uint16_t USHORT;
typedef ULONG APIRET;
typedef ULONG HMODULE;
typedef ULONG HMTX;
typedef ULONG HEV;
typedef ULONG PID;
typedef void *PVOID;
typedef char *PSZ;
typedef const char *PCSZ;
/* An entry point as DosQueryProcAddr hands it out; callers cast it to the
   entry's own type. */
typedef void (*PFN)(void);

/* Presentation Manager handles. */
typedef ULONG HAB;
typedef ULONG HMQ;
typedef ULONG HWND;
typedef ULONG HSWITCH;
typedef ULONG HPROGRAM;

#define NO_ERROR 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DRIVE 15
#define ERROR_NOT_SUPPORTED 50
#define ERROR_INVALID_PARAMETER 87
#define ERROR_SEM_OWNER_DIED 105
#define ERROR_INVALID_NAME 123
#define ERROR_PROC_NOT_FOUND 127
#define ERROR_ALREADY_EXISTS 183
#define ERROR_SEM_NOT_FOUND 187
#define ERROR_DUPLICATE_NAME 285
#define ERROR_NOT_OWNER 288
#define ERROR_ALREADY_POSTED 299
#define ERROR_ALREADY_RESET 300
#define ERROR_INVALID_FREQUENCY 395
#define ERROR_INVALID_ADDRESS 487
#define ERROR_TIMEOUT 640

/* Wait times of the semaphore calls, in milliseconds. */
#define SEM_INDEFINITE_WAIT ((ULONG)-1)
#define SEM_IMMEDIATE_RETURN 0

/* Access flags of shared memory. */
#define PAG_READ 0x01u
#define PAG_WRITE 0x02u
#define PAG_COMMIT 0x10u

/* Process information block: the fields the desktop services read and set. */
typedef struct PIB {
  ULONG pib_ulpid;  /* process id */
  ULONG pib_ultype; /* process type; 3 is a Presentation Manager process */
} PIB;
typedef struct TIB TIB;

/* Window-list (switch) entry, in the Presentation Manager's field order so
   that WinQuerySwitchEntry fills it without overrun. */
#define MAXNAMEL 60
typedef struct SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  HPROGRAM hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  char szSwtitle[MAXNAMEL + 4];
  ULONG bProgType;
} SWCNTRL;

/* Session start record, fields in the session manager's order. */
typedef struct STARTDATA {
  USHORT Length;
  USHORT Related;
  USHORT FgBg;
  USHORT TraceOpt;
  PSZ PgmTitle;
  PSZ PgmName;
  PSZ PgmInputs;
  PSZ TermQ;
  PSZ Environment;
  USHORT InheritOpt;
  USHORT SessionType;
  PSZ IconFile;
  ULONG PgmHandle;
  USHORT PgmControl;
  USHORT InitXPos;
  USHORT InitYPos;
  USHORT InitXSize;
  USHORT InitYSize;
  USHORT Reserved;
  PSZ ObjectBuffer;
  ULONG ObjectBuffLen;
} STARTDATA;

/* Modules. This platform has no Presentation Manager modules: every load
   fails with ERROR_FILE_NOT_FOUND and puts the module name into `failname`
   (cut to `len` bytes with its NUL). */
APIRET DosLoadModule(PSZ failname, ULONG len, PCSZ name, HMODULE *module);
/* Looks up an entry point by ordinal (name null) or name; ERROR_INVALID_HANDLE
   for a module that was never loaded. */
APIRET DosQueryProcAddr(HMODULE module, ULONG ordinal, PCSZ name, PFN *entry);
/* The calling process's information block (static, per process); either
   pointer may be null. */
APIRET DosGetInfoBlocks(TIB **tib, PIB **pib);

/* Named semaphores, names "\SEM32\..." (case-insensitive, letters, digits and
   underscores between the backslashes). Objects are files in a directory of
   the caller's user that nobody else may enter (XDG_RUNTIME_DIR, or
   /dev/shm/tellwick-UID); one of another user counts as missing. Opening a
   missing name fails at once with ERROR_SEM_NOT_FOUND. Clients open
   semaphores; the server that creates them has the creating calls
   (desktop/clipd/os2_server.h). A semaphore lasts as long as its creator:
   closing the creating handle removes the name, and once the creator has
   closed it or ended, every wait on it (requests and event waits, whatever
   their time limit) ends within a fraction of a second with
   ERROR_SEM_NOT_FOUND. */
APIRET DosOpenMutexSem(PCSZ name, HMTX *mutex);
/* Waits up to `timeout` ms for ownership (nested requests by the owning
   thread count up). ERROR_SEM_OWNER_DIED: the previous owner died holding
   it; the caller owns it now. ERROR_TIMEOUT when the time ran out. */
APIRET DosRequestMutexSem(HMTX mutex, ULONG timeout);
/* ERROR_NOT_OWNER when the calling thread does not own the mutex. */
APIRET DosReleaseMutexSem(HMTX mutex);
APIRET DosCloseMutexSem(HMTX mutex);

/* Event semaphores stay posted until reset; a post releases every waiter. */
APIRET DosOpenEventSem(PCSZ name, HEV *event);
/* Clears the event and stores the number of posts since the last reset
   (count may be null); ERROR_ALREADY_RESET when it was not posted. */
APIRET DosResetEventSem(HEV event, ULONG *count);
/* ERROR_ALREADY_POSTED when it already was posted (the post still counts). */
APIRET DosPostEventSem(HEV event);
/* Returns once the event is posted or a post happened during the wait;
   ERROR_TIMEOUT after `timeout` ms. */
APIRET DosWaitEventSem(HEV event, ULONG timeout);
APIRET DosCloseEventSem(HEV event);

/* Named shared memory, names "\SHAREMEM\...". A block exists while some
   process has access to it and disappears with the last DosFreeMem (or the
   end of the last process that had access). Allocation needs PAG_COMMIT |
   PAG_READ | PAG_WRITE and fails with ERROR_ALREADY_EXISTS when the name
   exists; getting a missing name fails at once with ERROR_FILE_NOT_FOUND.
   Blocks are always mapped for reading and writing. A block whose file
   another process cuts short reads as zeros from there on instead of
   faulting: the layer catches SIGBUS for its own mappings and passes any
   other bus error (a signal sent with kill too) on to the disposition that
   was there before, as the system would have delivered it there. */
APIRET DosAllocSharedMem(PVOID *base, PCSZ name, ULONG size, ULONG flags);
APIRET DosGetNamedSharedMem(PVOID *base, PCSZ name, ULONG flags);
/* Size in bytes of the block at `base` (as allocated) and its flags. */
APIRET DosQueryMem(PVOID base, ULONG *size, ULONG *flags);
APIRET DosFreeMem(PVOID base);

/* Tone of `frequency` Hz (37 to 32767) for `duration` ms; returns after it. */
APIRET DosBeep(ULONG frequency, ULONG duration);
/* Drives numbered from 1 for A. */
APIRET DosSetDefaultDisk(ULONG drive);
APIRET DosQueryCurrentDisk(ULONG *drive, ULONG *map);
/* Starts a program in a session of its own. */
APIRET DosStartSession(const STARTDATA *data, ULONG *session, PID *pid);

#ifdef __cplusplus
}
#endif

#endif
