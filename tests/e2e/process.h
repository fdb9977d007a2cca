#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace mcsq::e2e {

/// How a run of the binary under test is set up beyond its arguments.
struct launch {
  /// Where standard output goes instead of a captured file ("/dev/full").
  std::string stdout_to;
  /// Descriptors left closed in the run (0, 1, 2).
  std::vector<int> closed;
  /// The soft limit of the main thread's stack in bytes; 0 leaves it.
  long stack_limit = 0;
  /// The largest file the run may write in bytes (writes beyond fail); 0
  /// leaves it.
  long file_size_limit = 0;
  /// A run that takes longer is killed and reported with status -1.
  int timeout_seconds = 120;
  /// The address-space limit of the run in bytes; 0 leaves it.
  std::size_t address_space_limit = 0;
  /// The CPU time the run may take, so that a looping run ends by itself;
  /// 0 leaves it.
  long cpu_seconds = 0;
  /// Settings added to the run's environment ("NAME=value").
  std::vector<std::string> env{};
  /// The user and group the run takes before it starts (a test that runs as
  /// root may run the binary as another user); -1 keeps the caller's.
  int uid = -1;
  int gid = -1;
  /// The program run instead of the binary under test (a copy of it that
  /// the other user can reach); empty runs the binary under test.
  std::string program{};
};

/// A run of the binary under test in `dir`, started in the background.
class process {
 public:
  process(const std::filesystem::path& dir, const std::vector<std::string>& args,
          const launch& how = {});
  ~process();
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  void send(int sig) const;
  pid_t pid() const { return pid_; }
  /// Waits for the end (at most the timeout) and collects what it left: the
  /// exit status, or 128 + the signal that ended it, or -1 when it hung.
  run_result wait();

 private:
  scratch_dir streams_;
  pid_t pid_ = -1;
  int timeout_seconds_;
  bool captured_stdout_;
};

/// Runs the binary to its end.
run_result run_mcsq_with(const std::filesystem::path& dir, const std::vector<std::string>& args,
                         const launch& how);

/// Waits up to `seconds` until `file` holds `text`.
bool wait_for_text(const std::filesystem::path& file, const std::string& text, int seconds);

}  // namespace mcsq::e2e
