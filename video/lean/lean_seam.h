/* What other folders use of lean output (not installed): the terminal
   description hands it the output capabilities, the refresh hands it the
   screen, and the terminal layer's reset and the test guard put it back. */
#ifndef TELLWICK_VIDEO_LEAN_SEAM_H
#define TELLWICK_VIDEO_LEAN_SEAM_H

namespace tw::video {
struct Screen;
}

namespace tw::lean {

// Takes the output capabilities lean output uses from the termcap entry
// that term_describe has just loaded.
void read_description();

// The refresh with term_lean_output set: brings the terminal from what it
// shows to the planes in few bytes, then records the planes as shown.
void update(video::Screen &s, bool force);

// What gives the terminal back a scroll region over the whole screen, for
// the restore and the stop; empty where lean output never sets one.
const char *region_reset();

// Forgets what lean output believes the terminal shows besides the cells
// (the cursor, the attributes): after a resize or a continue.
void forget();

// Puts everything lean output keeps (the capabilities, what it believes the
// terminal shows, its buffers) back as a fresh process has it.
void reset();

}  // namespace tw::lean

#endif
