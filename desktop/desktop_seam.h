// What desktop/ offers the other folders beyond desktop.h (not installed):
// the clipboard exchange's shared names and data block (the server).
#ifndef TELLWICK_DESKTOP_DESKTOP_SEAM_H
#define TELLWICK_DESKTOP_DESKTOP_SEAM_H

#include "desktop/clip_protocol_internal.h"

#endif
