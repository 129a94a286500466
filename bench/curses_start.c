/* The minimal ncurses program that bench/startup.py starts beside the
   inspector: the screen set up, the inspector's header drawn on row 0 from
   column 5 and refreshed, then a wait for a key. */
#include <curses.h>

int main(void) {
  initscr();
  mvaddstr(0, 5, "Press keys to see their values/names, X to exit");
  refresh();
  getch();
  endwin();
  return 0;
}
