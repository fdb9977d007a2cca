#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A binary under AddressSanitizer reserves more address space than any cap a
// test sets, so the tests that cap it skip there.
#if defined(__SANITIZE_ADDRESS__)
#define MCSQ_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MCSQ_UNDER_ASAN 1
#endif
#endif
#ifdef MCSQ_UNDER_ASAN
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "a sanitized binary cannot run in a capped address space"
#else
#define SKIP_UNDER_ASAN() (void)0
#endif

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

/// Runs the binary in `dir` with `args`, where an output of the run would
/// take the name of its input `input`: the run must be refused before it
/// makes any file (status 1, a message that names `input` and each of
/// `named`) and leave `input` and the entries of `dir` as they were.
void expect_input_never_overwritten(const scratch_dir& dir, const std::vector<std::string>& args,
                                    const std::string& input,
                                    const std::vector<std::string>& named = {});

/// The first console line of every run of the binary under test.
std::string engine_notice_line();

/// Replaces every asctime stamp ("Tue Dec 22 00:54:52 2026") by "<time>" so
/// that outputs can be compared with expected text.
std::string mask_timestamps(const std::string& text);

/// RFC 4180 records: fields split at `separator`, quoted fields (a double
/// quote at a field's start) unquoted; every record ends with a line feed.
std::vector<std::vector<std::string>> parse_csv(const std::string& text, char separator = ',');

/// A model whose IE `first` is done at once and whose IE S then builds a BDD
/// of 40,000 random cut sets over 300 BEs, far longer than any test waits: a
/// signal or a second run that comes once the first IE is written meets the
/// BDD loop.
std::string long_model(const std::string& first);

}  // namespace mcsq::e2e
