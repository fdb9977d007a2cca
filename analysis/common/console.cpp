#include "analysis/common/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "analysis/common/run_error.h"

namespace mcsq {

void flush_console() {
  // std::cout is synchronised with stdio (it keeps no buffer of its own):
  // its text is in stdout's buffer already, and the first flush of that
  // buffer is the one that tells why it failed.
  errno = 0;
  bool flushed = std::fflush(stdout) == 0;
  int error = errno;
  if (flushed && !std::ferror(stdout) && std::cout.good()) return;
  std::string message = "cannot write to the standard output";
  if (!flushed && error != 0) message += std::string(": ") + std::strerror(error);
  throw run_error(message);
}

}  // namespace mcsq
