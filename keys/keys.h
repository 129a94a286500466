/* Key codes and the two key-name tables. */
#ifndef TELLWICK_KEYS_H
#define TELLWICK_KEYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One key event: 0 no key, 1-255 a character byte, 256 + scan code an
   extended key. Every modified key has a code of its own. */
typedef int32_t KeyCode;

/* One entry of a name table. */
typedef struct KeyName {
  const char *name;
  KeyCode code;
} KeyName;

#ifdef __cplusplus
}
#endif

#endif
