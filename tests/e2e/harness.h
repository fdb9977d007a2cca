#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mcsq::e2e {

/// What one run of the real binary left: exit status and both streams.
struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the test ends.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  /// Names of the entries of the directory, sorted, not descending.
  std::vector<std::string> entries() const;

 private:
  std::filesystem::path path_;
};

/// Runs the binary under test in `dir` with `args` (no shell involved).
run_result run_mcsq(const std::filesystem::path& dir, const std::vector<std::string>& args);

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& text);

/// The first console line of every run of the binary under test.
std::string engine_notice_line();

/// Replaces every asctime stamp ("Tue Dec 22 00:54:52 2026") by "<time>" so
/// that outputs can be compared with expected text.
std::string mask_timestamps(const std::string& text);

/// RFC 4180 records: fields split at `separator`, quoted fields (a double
/// quote at a field's start) unquoted; every record ends with a line feed.
std::vector<std::vector<std::string>> parse_csv(const std::string& text, char separator = ',');

}  // namespace mcsq::e2e
