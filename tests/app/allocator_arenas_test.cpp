#include "app/allocator_arenas.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mcsq::app {
namespace {

// The exit status of the probe (tests/shim/arena_probe.cpp) run with `mode`.
int probe(const char* mode) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(MCSQ_ARENA_PROBE, "arena_probe", mode, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A thread's first allocation under an address-space limit: on its own
// arena it reserves 64 MiB of the limit, on the shared one nothing.
TEST(AllocatorArenas, UnderAnAddressLimitAThreadReservesNoArenaOfItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer brings an allocator of its own";
#endif
  const int own = probe("own");
  if (own != 3) GTEST_SKIP() << "this allocator reserves no arena per thread (probe: " << own << ")";
  EXPECT_EQ(probe("shared"), 0);
}

}  // namespace
}  // namespace mcsq::app
