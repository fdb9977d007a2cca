/*
 * Fills a uniquely named temporary file next to the target and renames it over the target once
 * both write and close have succeeded. A failed write, close or rename leaves its errno in one
 * variable, which leads to a single exit that removes the temporary file and throws.
 */
#include "app/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/common/run_error.h"

namespace mcsq {

void replace_file(const std::string& name, const std::string& text, std::string_view what) {
  std::vector<char> temp(name.begin(), name.end());
  const char suffix[] = ".tmp-XXXXXX";
  temp.insert(temp.end(), suffix, suffix + sizeof suffix);  // with the final NUL
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    throw run_error("cannot create the " + std::string(what) + " '" + name +
                    "': " + std::strerror(errno));
  }
  // mkstemp makes the file private; give it the mode a plain creation would.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);

  const char* data = text.data();
  std::size_t left = text.size();
  int error = 0;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A write may take only part of the text: with 10 bytes left and 4 taken, the next pass starts
    // 4 bytes on with 6 left.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Closed even after a failed write, whose errno stays the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temp.data(), name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.data());
    throw run_error("cannot write the " + std::string(what) + " '" + name +
                    "': " + std::strerror(error));
  }
}

}  // namespace mcsq
