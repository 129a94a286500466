// For gcc's analyzer only (never linked): it checks the handlers that
// signal() registers, and the session installs its own with sigaction, so
// this unit takes in the session's code and registers each handler with
// signal(). With UNSAFE_CONTROL a handler that calls fprintf shows that the
// check does find such calls.
#include "term/session.cpp"

extern void run_program();

#ifdef UNSAFE_CONTROL
namespace {
void unsafe_handler(int sig) { std::fprintf(stderr, "signal %d\n", sig); }
}  // namespace
#endif

void register_session_handlers() {
  signal(SIGINT, term_on_interrupt);
  signal(SIGTSTP, term_on_stop);
  signal(SIGCONT, term_on_continue);
  signal(SIGWINCH, term_on_resize);
  signal(SIGTERM, term_on_terminate);
  signal(SIGSEGV, term_on_crash);

#ifdef UNSAFE_CONTROL
  signal(SIGUSR1, unsafe_handler);
#endif
  run_program();
}
