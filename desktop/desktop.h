/* Desktop services: window title, clipboard, drives, beep and sessions. */
#ifndef TELLWICK_DESKTOP_H
#define TELLWICK_DESKTOP_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while the Presentation Manager is loaded and attached. */
extern int pm_available;
void pm_load(void);
void pm_attach(void);
void pm_set_title(const char *format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
