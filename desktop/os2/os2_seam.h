// What the OS/2-shaped layer offers the other folders (not installed): its
// extension for the clipboard server and the tests, and the program search
// in PATH that the server's desktop tools share.
#ifndef TELLWICK_DESKTOP_OS2_OS2_SEAM_H
#define TELLWICK_DESKTOP_OS2_OS2_SEAM_H

#include "desktop/os2/os2_internal.h"
#include "desktop/os2/program_path_internal.h"

#endif
