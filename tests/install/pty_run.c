/* pty_run WAIT KEYS PROGRAM [ARGS...]
   Runs PROGRAM on a new 24 x 80 pseudo-terminal and copies what it writes
   to standard output. Once the text WAIT has appeared in that output, the
   bytes of KEYS are typed one at a time, 100 ms apart. Exits with the
   program's exit status; 124 when it has not ended within 20 seconds, 125
   when it ended before all keys were typed. */
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: pty_run WAIT KEYS PROGRAM [ARGS...]\n");
    return 2;
  }
  const char *wait_text = argv[1];
  const char *keys = argv[2];
  size_t keys_sent = 0;
  struct winsize size = {24, 80, 0, 0};
  int master;
  pid_t pid = forkpty(&master, NULL, NULL, &size);
  if (pid < 0) {
    perror("pty_run: forkpty");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    perror("pty_run: exec");
    _exit(127);
  }

  /* Only a window of the output is kept for the search: enough to hold the
     wait text across two reads. */
  size_t wait_len = strlen(wait_text);
  char *window = malloc(wait_len + 4096 + 1);
  size_t window_len = 0;
  int seen = wait_len == 0;
  long deadline = now_ms() + 20000;
  long next_key = 0;

  for (;;) {
    long now = now_ms();
    if (now >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, NULL, 0);
      fprintf(stderr, "pty_run: %s did not end within 20 s\n", argv[3]);
      return 124;
    }
    if (seen && keys[keys_sent] != '\0' && now >= next_key) {
      if (write(master, &keys[keys_sent], 1) == 1) ++keys_sent;
      next_key = now + 100;
    }
    struct pollfd fd = {master, POLLIN, 0};
    if (poll(&fd, 1, 20) < 0 && errno != EINTR) break;
    if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[4096];
    ssize_t n = read(master, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* EIO: the program and its children closed the terminal */
    fwrite(chunk, 1, (size_t)n, stdout);
    if (!seen) {
      if (window_len > wait_len) {
        memmove(window, window + window_len - wait_len, wait_len);
        window_len = wait_len;
      }
      memcpy(window + window_len, chunk, (size_t)n);
      window_len += (size_t)n;
      window[window_len] = '\0';
      for (size_t i = 0; i + wait_len <= window_len && !seen; ++i) {
        seen = memcmp(window + i, wait_text, wait_len) == 0;
      }
    }
  }
  fflush(stdout);
  free(window);

  int status;
  if (waitpid(pid, &status, 0) < 0) {
    perror("pty_run: waitpid");
    return 2;
  }
  if (keys[keys_sent] != '\0') {
    fprintf(stderr, "pty_run: %s ended after %zu of %zu keys\n", argv[3], keys_sent, strlen(keys));
    return 125;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
