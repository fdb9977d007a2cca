#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mcsq {

/// The results file, reopened for appending for the whole IE loop and closed
/// on every way out of it, also when a failure stops the run: the set-up block
/// and the IE blocks done so far stay.
class results_file {
 public:
  explicit results_file(const std::string& outname);
  ~results_file();
  results_file(const results_file&) = delete;
  results_file& operator=(const results_file&) = delete;

  /// Writes `line` and a line end.
  void line(std::string_view line);
  /// Writes out what is buffered and reports a write failure.
  void flush();
  void close();

 private:
  [[noreturn]] void fail(int error);

  std::string name_;
  std::FILE* file_ = nullptr;
};

/// An IE name as it stands in a results-table row: unchanged, unless it holds
/// a comma, a double quote, a carriage return or a line feed, which would
/// break the row; such a name is written as a quoted CSV field.
std::string csv_field(std::string_view name);

}  // namespace mcsq
