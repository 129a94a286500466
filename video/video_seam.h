/* What other folders use of the screen's internals (not installed): the
   screen state and the plane comparison with its word scans, shared by the
   default refresh and lean output. */
#ifndef TELLWICK_VIDEO_SEAM_H
#define TELLWICK_VIDEO_SEAM_H

#include "video/compare_internal.h"
#include "video/video_internal.h"
#include "video/words_internal.h"

#endif
