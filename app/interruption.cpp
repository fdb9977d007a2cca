#include "app/interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "app/output/temporary_file.h"

namespace mcsq::app {

namespace {

/// Every signal whose default action ends the process and that may be
/// caught, but for the faults of the program itself (SIGSEGV and the like)
/// and SIGXFSZ, which is ignored so that a write beyond the file-size limit
/// fails with EFBIG instead.
constexpr int stopping[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                            SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGIO,   SIGSTKFLT};

sigset_t stopping_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : stopping) sigaddset(&set, sig);
  return set;
}

/// An ordinary thread, not a signal handler: it may take locks and unlink.
void* wait_for_signal(void*) {
  sigset_t set = stopping_signals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  const bool complete = remove_temporary_files();
  // sigabbrev_np gives "TERM" for SIGTERM; it allocates nothing.
  const char* abbreviation = sigabbrev_np(sig);
  // Once the last file is in place, only console lines are left undone.
  const char* text[] = {"mcsq: ", complete ? "" : "error: ", "the run was stopped by ",
                        abbreviation ? "SIG" : "a signal", abbreviation ? abbreviation : "",
                        complete ? " after its files were complete\n" : " before it was done\n"};
  for (const char* part : text) {
    // Nothing more can be done when standard error is gone.
    [[maybe_unused]] ssize_t n = ::write(2, part, std::strlen(part));
  }
  ::_exit(128 + sig);
}

}  // namespace

void stop_cleanly_on_signals() {
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t set = stopping_signals();
  sigset_t before;
  if (pthread_sigmask(SIG_BLOCK, &set, &before) != 0) return;
  pthread_attr_t attr;
  pthread_t waiter;
  bool started = pthread_attr_init(&attr) == 0;
  if (started) {
    pthread_attr_setstacksize(&attr, 1 << 16);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&waiter, &attr, wait_for_signal, nullptr) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace mcsq::app
