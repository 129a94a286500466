/*
 * Formats printf-style messages with vfprintf: trace writes to an optional stream, warning and
 * fatal to standard error.
 */
#include "util/diag.h"

#include <cstdarg>
#include <cstdlib>

FILE *trace_stream = nullptr;

void trace(const char *format, ...) {
  if (!trace_stream) return;
  va_list ap;
  va_start(ap, format);
  (void)vfprintf(trace_stream, format, ap);
  va_end(ap);
  (void)fflush(trace_stream);
}

void warning(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  (void)vfprintf(stderr, format, ap);
  va_end(ap);
}

void fatal(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  (void)vfprintf(stderr, format, ap);
  va_end(ap);
  // exit, unlike abort, runs the atexit handlers and flushes open streams.
  exit(1);
}
