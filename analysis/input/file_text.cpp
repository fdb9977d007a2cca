#include "analysis/input/file_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "analysis/common/run_error.h"

namespace mcsq::input {

namespace {

/// Whether two states of one file differ in what a writer changes.
bool differs(const struct stat& a, const struct stat& b) {
  return a.st_size != b.st_size || a.st_mtim.tv_sec != b.st_mtim.tv_sec ||
         a.st_mtim.tv_nsec != b.st_mtim.tv_nsec || a.st_ctim.tv_sec != b.st_ctim.tv_sec ||
         a.st_ctim.tv_nsec != b.st_ctim.tv_nsec || a.st_ino != b.st_ino;
}

}  // namespace

file_text::file_text(const std::string& fn, std::string what) : what_(std::move(what)) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer for good;
  // with it, a FIFO that nobody writes to reads as empty. Reads block again
  // once it is open.
  int fd = ::open(fn.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) cannot_read(fn, errno);
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } close_at_end{fd};

  struct stat st {};
  if (::fstat(fd, &st) != 0) cannot_read(fn, errno);
  if (S_ISDIR(st.st_mode)) cannot_read(fn, EISDIR);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) cannot_read(fn, errno);
  // A regular file of size 0 may still give text (files of /proc do):
  // it is read as a stream is.
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    read_regular(fn, fd, st);
  } else {
    read_stream(fn, fd);
  }
  skip_byte_order_mark();
}

void file_text::cannot_read(const std::string& fn, int err) const {
  throw run_error("cannot read " + what_ + " '" + fn + "': " + std::strerror(err));
}

void file_text::changed_while_read(const std::string& fn) const {
  throw run_error(what_ + " '" + fn + "' changed while it was read; run again once it is complete");
}

/// Reads up to `size` bytes into `at`; returns how many came before the end.
std::size_t file_text::read_into(const std::string& fn, int fd, char* at, std::size_t size) const {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, at + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannot_read(fn, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void file_text::read_regular(const std::string& fn, int fd, const struct stat& before) {
  const auto size = static_cast<std::size_t>(before.st_size);
  text_ = simdjson::padded_string(size);
  if (text_.data() == nullptr) throw std::bad_alloc();
  std::size_t got = read_into(fn, fd, text_.data(), size);
  char beyond = 0;
  struct stat after {};
  if (::fstat(fd, &after) != 0) cannot_read(fn, errno);
  if (got != size || read_into(fn, fd, &beyond, 1) != 0 || differs(before, after)) {
    changed_while_read(fn);
  }
  set(size);
}

void file_text::read_stream(const std::string& fn, int fd) {
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    std::size_t n = read_into(fn, fd, chunk, sizeof chunk);
    text.append(chunk, n);
    if (n < sizeof chunk) break;
  }
  text_ = simdjson::padded_string(text);
  set(text_.size());
}

void file_text::set(std::size_t size) {
  if (text_.data() == nullptr) throw std::bad_alloc();
  data_ = text_.data();
  size_ = size;
  capacity_ = size + simdjson::SIMDJSON_PADDING;
}

/// A UTF-8 byte-order mark is no part of the JSON text; editors on some
/// systems write one all the same.
void file_text::skip_byte_order_mark() {
  if (size_ >= 3 && std::string_view(data_, 3) == "\xEF\xBB\xBF") {
    data_ += 3;
    size_ -= 3;
    capacity_ -= 3;
  }
}

}  // namespace mcsq::input
