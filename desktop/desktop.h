/* Desktop services: window title, clipboard, drives, beep and sessions. */
#ifndef TELLWICK_DESKTOP_H
#define TELLWICK_DESKTOP_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while the Presentation Manager is loaded and attached, 0 otherwise
   (always 0 on systems without it, such as Linux). */
extern int pm_available;
/* Loads PMWIN and PMSHAPI and looks up the nine entry points by ordinal;
   pm_available becomes 1 only when all were found. Failures are silent. */
void pm_load(void);
/* pm_load, then makes the process a Presentation Manager process with a
   message queue and finds its window-list entry; pm_available is 1 only when
   all of it succeeded. Call once at start-up, on the main thread. */
void pm_attach(void);
/* Formats a title like printf (bounded, never past the buffer), keeps its
   first 60 characters and makes it the title of the window and its
   window-list entry. Does nothing while pm_available is 0. */
void pm_set_title(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
