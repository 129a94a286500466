/* Diagnostics: optional trace lines, warnings and fatal errors. */
#ifndef TELLWICK_UTIL_DIAG_H
#define TELLWICK_UTIL_DIAG_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Where trace() writes; null (the default) turns tracing off. The library
   never assigns it: a program that wants the trace sets it. */
extern FILE *trace_stream;

/* printf-style line to trace_stream, flushed at once; nothing at all (the
   arguments are not even formatted) while trace_stream is null. */
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* printf-style message to standard error; the caller goes on. */
void warning(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* printf-style message to standard error, then exit(1). */
void fatal(const char *format, ...) __attribute__((format(printf, 1, 2), noreturn));

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
