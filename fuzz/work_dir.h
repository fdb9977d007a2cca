#pragma once

// The folder a fuzzing process runs its inputs in: made at its start in
// /tmp, removed at its exit. The console lines of the runs go nowhere;
// libFuzzer reports on standard error.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace mcsq::fuzz {

inline std::filesystem::path work_dir;
inline int home_fd = -1;  // the working directory libFuzzer was started in

inline void make_work_dir() {
  char pattern[] = "/tmp/mcsq-fuzz-XXXXXX";
  home_fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (::mkdtemp(pattern) == nullptr || home_fd < 0) {
    std::perror("mcsq fuzz directory");
    std::abort();
  }
  work_dir = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
  });
  int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) std::abort();
  ::close(null_fd);
}

inline void enter_work_dir() {
  if (::chdir(work_dir.c_str()) != 0) std::abort();
}

inline void leave_work_dir() {
  if (::fchdir(home_fd) != 0) std::abort();
}

/// Everything the last input left in the folder removed.
inline void empty_work_dir() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(work_dir, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace mcsq::fuzz
