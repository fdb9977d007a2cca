#include "app/interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "app/output/temporary_file.h"

namespace mcsq {

namespace {

sigset_t stopping_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "a signal";
}

/// An ordinary thread, not a signal handler: it may take locks and unlink.
void* wait_for_signal(void*) {
  sigset_t set = stopping_signals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  remove_temporary_files();
  const char* text[] = {"mcsq: error: the run was stopped by ", signal_name(sig),
                        " before it was done\n"};
  for (const char* part : text) {
    // Nothing more can be done when standard error is gone.
    [[maybe_unused]] ssize_t n = ::write(2, part, std::strlen(part));
  }
  ::_exit(128 + sig);
}

}  // namespace

void stop_cleanly_on_signals() {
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

}  // namespace mcsq
