#include "analysis/common/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"
#include "app/progress.h"

namespace mcsq {
namespace {

/// What `draw` throws while standard output is a full device.
std::string failure_on_a_full_device(void (*draw)()) {
  std::fflush(stdout);
  int saved = ::dup(1);
  int full = ::open("/dev/full", O_WRONLY);
  if (saved < 0 || full < 0) return "cannot set up /dev/full";
  ::dup2(full, 1);
  ::close(full);
  std::string message = "nothing thrown";
  try {
    draw();
  } catch (const run_error& e) {
    message = e.what();
  }
  ::dup2(saved, 1);
  ::close(saved);
  std::clearerr(stdout);
  return message;
}

TEST(Console, AWriteErrorOnStandardOutputStopsTheRunWhereItIsFlushed) {
  // The progress bar flushes every drawing that changes it: a long
  // construction on a full device stops at its first bar, not after the
  // whole diagram.
  EXPECT_EQ(failure_on_a_full_device([] { progress(1, 5); }),
            "cannot write to the standard output: No space left on device");
  // A failed write is remembered by the stream: a later flush with nothing
  // left to write still reports it.
  EXPECT_EQ(failure_on_a_full_device([] {
              std::fputs("a line\n", stdout);
              std::fflush(stdout);
              flush_console();
            }),
            "cannot write to the standard output");
  EXPECT_NO_THROW(flush_console());
}

}  // namespace
}  // namespace mcsq
