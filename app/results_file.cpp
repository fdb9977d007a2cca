/*
 * Appends lines to a results file through a buffered stream, replaces a summary file by way of a
 * temporary one, and quotes CSV fields. A results_file owns its stream from construction until
 * close() or the destructor. Text given to line() may wait in the buffer, so a full disk can first
 * show in flush() or close(), which throw as line() does.
 */
#include "app/results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/common/run_error.h"

namespace mcsq {

results_file::results_file(const std::string& outname) : name_(outname) {
  file_ = std::fopen(outname.c_str(), "a");
  if (file_ == nullptr) {
    throw run_error("cannot open the results file '" + outname + "' for appending: " +
                    std::strerror(errno));
  }
}

results_file::~results_file() {
  // A destructor must not throw, so a failed last write is reported only by close(), which leaves
  // file_ null.
  if (file_ != nullptr) std::fclose(file_);
}

void results_file::line(std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fputc('\n', file_) == EOF) {
    fail(errno);
  }
}

void results_file::flush() {
  if (std::fflush(file_) != 0) fail(errno);
}

void results_file::close() {
  // Cleared first because fclose ends the stream even when it fails; the destructor then cannot
  // close it a second time.
  std::FILE* file = file_;
  file_ = nullptr;
  if (std::fclose(file) != 0) {
    int error = errno;
    throw run_error("cannot write the results file '" + name_ + "': " + std::strerror(error));
  }
}

void results_file::fail(int error) {
  throw run_error("cannot write the results file '" + name_ + "': " + std::strerror(error));
}

void write_summary_file(const std::string& name, const std::string& text) {
  std::vector<char> temp(name.begin(), name.end());
  const char suffix[] = ".tmp-XXXXXX";
  temp.insert(temp.end(), suffix, suffix + sizeof suffix);  // with the final NUL
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    throw run_error("cannot create the summary file '" + name + "': " + std::strerror(errno));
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
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  // The rename needs the complete file, so it is skipped after an earlier error and the old
  // summary stays.
  if (error == 0 && std::rename(temp.data(), name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.data());
    throw run_error("cannot write the summary file '" + name + "': " + std::strerror(error));
  }
}

std::string csv_field(std::string_view name) {
  // A name without comma, quote or line break passes unchanged; otherwise it is wrapped in quotes
  // with inner ones doubled, so a"b,c becomes "a""b,c".
  if (name.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(name);
  std::string field = "\"";
  for (char c : name) {
    if (c == '"') field += '"';
    field += c;
  }
  field += '"';
  return field;
}

}  // namespace mcsq
