// What video/ offers the other folders beyond video.h (not installed): the
// screen state that the refresh reads (benchmarks).
#ifndef TELLWICK_VIDEO_VIDEO_SEAM_H
#define TELLWICK_VIDEO_VIDEO_SEAM_H

#include "video/video_internal.h"

#endif
