#include "app/input_protection.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "analysis/common/run_error.h"
#include "app/output/negative_value_dump.h"

namespace mcsq {

namespace {

/// The path a file of that name would be written to: symbolic links of the
/// last component followed even when they point nowhere yet, then made
/// absolute and free of "." and "..".
std::filesystem::path written_path(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path path = name;
  std::error_code ec;
  for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
    fs::path target = fs::read_symlink(path, ec);
    if (ec) break;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  // Absolute first: of a relative name none of whose parts exists,
  // weakly_canonical would keep the relative spelling.
  fs::path full = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path.lexically_normal() : full;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  // One of them does not exist (yet): compare where they would be written.
  return written_path(a) == written_path(b);
}

}  // namespace

void ensure_not_input(const std::optional<std::string>& input, const std::string& output) {
  if (!input || input->empty() || output.empty()) return;
  if (same_file(*input, output)) {
    throw run_error("the output file '" + output + "' would overwrite the input file '" + *input +
                    "'; choose another --output_filename");
  }
}

void ensure_dump_apart(const std::optional<std::string>& input, const std::string& outname) {
  const std::string dump = negative_value_dump;
  auto refuse = [&](const std::string& what, const std::string& name) {
    throw run_error("the BDD dump '" + dump + "' of the working directory would overwrite " + what +
                    " '" + name + "'; run in another working directory");
  };
  if (input && !input->empty() && same_file(dump, *input)) refuse("the input file", *input);
  if (!outname.empty() && same_file(dump, outname)) refuse("the results file", outname);
  if (same_file(dump, outname + ".csv")) refuse("the summary file", outname + ".csv");
}

}  // namespace mcsq
