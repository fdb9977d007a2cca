#include "analysis/common/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"
#include "app/progress.h"

namespace mcsq::app {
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

TEST(Console, ControlCharactersAreWrittenOutAndLettersKept) {
  struct escape_case {
    std::string text;
    std::string shown;
  };
  const escape_case cases[] = {
      {"PLAIN_name-1 (x)", "PLAIN_name-1 (x)"},
      {"I\x1b]0;TITLE\x07\x1b[31mRED", "I\\x1b]0;TITLE\\x07\\x1b[31mRED"},
      {"missing\x1b[1A", "missing\\x1b[1A"},
      {"tab\there\r\nnext", "tab\\x09here\\x0d\\x0anext"},
      {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
      {"Pump \xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\xa5", "Pump \xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\xa5"},
      {"c1 \xc2\x9b" "2J, nbsp \xc2\xa0", "c1 \\xc2\\x9b" "2J, nbsp \xc2\xa0"},
      {"lone \x9b" "2J, cut \xe2\x80", "lone \\x9b" "2J, cut \\xe2\\x80"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.text), c.shown) << c.text;
  }
  EXPECT_EQ(escape_controls("a\nb\x1b\n", true), "a\nb\\x1b\n");
}

}  // namespace
}  // namespace mcsq::app
