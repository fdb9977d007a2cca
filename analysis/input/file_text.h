#pragma once

#include <cstddef>
#include <string>

#include <sys/stat.h>

#include <simdjson.h>

namespace mcsq::input {

/// The whole of an input file read into memory, followed by the zero padding
/// the JSON parser reads past the end, without a leading UTF-8 byte-order
/// mark. The file is read, never mapped: a mapped file that another process
/// shortens takes the pages under the parser away (SIGBUS). A regular file
/// whose size or times differ after the read from what they were before it,
/// or that gives more or fewer bytes than its size, changed while it was
/// read, which is reported as such rather than parsed. A FIFO is read as a
/// stream. `what` names the file in diagnostics ("the cut-set file").
class file_text {
 public:
  file_text(const std::string& fn, std::string what);
  file_text(const file_text&) = delete;
  file_text& operator=(const file_text&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  /// The text with the padding behind it, as the parser takes it.
  simdjson::padded_string_view view() const {
    return simdjson::padded_string_view(data_, size_, capacity_);
  }

 private:
  [[noreturn]] void cannot_read(const std::string& fn, int err) const;
  [[noreturn]] void changed_while_read(const std::string& fn) const;
  std::size_t read_into(const std::string& fn, int fd, char* at, std::size_t size) const;
  void read_regular(const std::string& fn, int fd, const struct stat& before);
  void read_stream(const std::string& fn, int fd);
  void set(std::size_t size);
  void skip_byte_order_mark();

  std::string what_;
  simdjson::padded_string text_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace mcsq::input
