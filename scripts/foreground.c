/* foreground PROGRAM [ARGS...]
   Runs PROGRAM as the terminal's foreground job in a process group of its
   own, so that the keys that send signals (Ctrl-C, Ctrl-\, Ctrl-Z) reach
   PROGRAM alone and not the make that started it: make run then does not
   report the inspector's own way out by Ctrl-C as an interrupted build.
   A stop of PROGRAM is passed on: the terminal goes back to our group, which
   stops in turn, so that the shell takes over as usual; after fg, PROGRAM
   gets the terminal back and is continued. Exits with PROGRAM's status, or
   128 + the signal that ended it. Without a terminal it simply runs
   PROGRAM. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: foreground PROGRAM [ARGS...]\n");
    return 2;
  }
  const int tty = STDIN_FILENO;
  if (!isatty(tty) || tcgetpgrp(tty) != getpgrp()) {
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    return 127;
  }
  /* tcsetpgrp from a process that is not in the foreground raises SIGTTOU. */
  signal(SIGTTOU, SIG_IGN);
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 127;
  }
  if (child == 0) {
    setpgid(0, 0);
    tcsetpgrp(tty, getpgrp());
    signal(SIGTTOU, SIG_DFL);
    execvp(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  /* Both sides set the group and the foreground, whichever runs first. */
  setpgid(child, child);
  tcsetpgrp(tty, child);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      perror("waitpid");
      return 127;
    }
    if (WIFSTOPPED(status)) {
      tcsetpgrp(tty, getpgrp());
      kill(0, SIGTSTP);
      /* Continued by the shell's fg: hand the terminal on again. */
      tcsetpgrp(tty, child);
      kill(-child, SIGCONT);
      continue;
    }
    tcsetpgrp(tty, getpgrp());
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }
}
