#include "app/input_protection.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "analysis/common/run_error.h"

namespace mcsq {

namespace {

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  // One of them does not exist (yet): compare the spellings, made absolute
  // and free of "." and "..".
  std::error_code ec_a;
  std::error_code ec_b;
  auto pa = std::filesystem::weakly_canonical(a, ec_a);
  auto pb = std::filesystem::weakly_canonical(b, ec_b);
  if (ec_a || ec_b) return a == b;
  return pa == pb;
}

}  // namespace

void ensure_not_input(const std::optional<std::string>& input, const std::string& output) {
  if (!input || input->empty() || output.empty()) return;
  if (same_file(*input, output)) {
    throw run_error("the output file '" + output + "' would overwrite the input file '" + *input +
                    "'; choose another --output_filename");
  }
}

}  // namespace mcsq
