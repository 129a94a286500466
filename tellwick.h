/* The whole public interface of libtellwick in one include: key codes and
   names, the text screen, the terminal, desktop services and the utility
   routines. Each part can also be included on its own. */
#ifndef TELLWICK_H
#define TELLWICK_H

#include "desktop/desktop.h"
#include "keys/keys.h"
#include "term/term.h"
#include "util/dates.h"
#include "util/diag.h"
#include "util/files.h"
#include "util/fname.h"
#include "util/ftpurl.h"
#include "util/listing.h"
#include "util/match.h"
#include "util/paths.h"
#include "util/stredit.h"
#include "video/video.h"

#endif
