/* The server's part of the OS/2-shaped layer: what tellwick-clipd does with
   the named objects beyond what a client does. It creates the semaphores,
   clears what a crash left under its names, learns who made each post and
   whether a process still runs, so that a client killed in the middle of an
   exchange does not stall the others. Tests use it as well. */
#ifndef TELLWICK_DESKTOP_CLIPD_OS2_SERVER_H
#define TELLWICK_DESKTOP_CLIPD_OS2_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include "desktop/os2/os2.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a named semaphore (names as for opening it). ERROR_DUPLICATE_NAME
   when the name exists, ERROR_ACCESS_DENIED when the objects' directory is
   not private. The creating handle keeps the semaphore alive (see os2.h). */
APIRET DosCreateMutexSem(PCSZ name, HMTX *mutex, ULONG attributes, ULONG owned);
APIRET DosCreateEventSem(PCSZ name, HEV *event, ULONG attributes, ULONG posted);

/* The file that holds an OS/2 object ("\SEM32\" or "\SHAREMEM\" and
   components) of this process's user and scope: in the directory that
   os2_object_dir gives, always "tellwick-UID[-SCOPE].COMPONENT.COMPONENT...",
   components upper-cased. Returns 0, or -1 for an invalid name, a directory
   that is not private or a too small buffer. */
int os2_object_path(const char *name, char *out, size_t size);

/* The directory of this user's objects: XDG_RUNTIME_DIR when it is set,
   otherwise /dev/shm/tellwick-UID, made when it is missing. It must be a
   directory (not a link) of this user that nobody else may enter. Returns 0
   with the directory in `out`, or -1 with a line that says what is wrong
   with it (both cut to `size`). */
int os2_object_dir(char *out, size_t size);

/* Removes a named object of the caller's user whatever its state, and the
   drafts of it that a maker killed while creating it left (the server's
   clean-up of objects a crash left behind). 0 when it is gone or was
   missing; ERROR_ACCESS_DENIED when another user holds the name or the
   directory is not private; ERROR_INVALID_NAME for an invalid name. */
APIRET os2_remove_object(PCSZ name);

/* A process as the layer names it: its id, a random value of its own, its
   start time and its birth (the pid file system's inode number, 0 where the
   kernel has none), so that a later process that gets the same id is never
   taken for it. */
typedef struct {
  PID pid;
  uint32_t token;
  uint64_t start;
  uint64_t birth;
} OS2PROCESS;

/* Posts of an event semaphore are numbered from 1 since its creation:
   os2_event_posts gives the number of the latest, os2_event_poster the
   process that made post `post` (the last 64 are kept; older ones give
   ERROR_INVALID_PARAMETER). */
APIRET os2_event_posts(HEV event, uint64_t *posts);
APIRET os2_event_poster(HEV event, uint64_t post, OS2PROCESS *poster);

/* The process that made the named block mapped at `base` (as
   DosAllocSharedMem or DosGetNamedSharedMem gave it), so that the server
   takes a put's text only from the block of the client it serves.
   ERROR_INVALID_ADDRESS for any other address. */
APIRET os2_block_maker(PVOID base, OS2PROCESS *maker);

/* 1 when both name the same process, else 0. */
int os2_same_process(const OS2PROCESS *a, const OS2PROCESS *b);

/* 1 while a thread of `process` holds the mutex of `handle` (one that died
   holding it still counts until another process takes it over), else 0. */
int os2_mutex_held_by(HMTX mutex, const OS2PROCESS *process);

/* 1 while the semaphore of `handle` is whole and ready and its creator runs
   and has not closed it, else 0 (also for an unknown handle). */
int os2_sem_intact(ULONG handle);

/* 1 while process `pid` runs (a zombie no longer does), else 0. */
int os2_process_running(PID pid);
/* 1 while `process` runs, else 0. Without its birth, a later process with
   its id that started within the same clock tick passes for it. */
int os2_process_alive(const OS2PROCESS *process);

#ifdef __cplusplus
}
#endif

#endif
