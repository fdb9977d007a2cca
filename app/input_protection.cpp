#include "app/input_protection.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "analysis/common/run_error.h"
#include "app/output/negative_value_dump.h"

namespace mcsq::app {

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

void ensure_inputs_kept(const std::vector<run_file>& inputs, const std::vector<run_file>& outputs) {
  auto is_dump = [](const run_file& f) { return f.name == negative_value_dump; };
  // The dump's name is fixed; every other name follows --output_filename.
  auto advice = [&](const run_file& f) {
    return is_dump(f) ? "run in another working directory" : "choose another --output_filename";
  };
  for (const run_file& out : outputs) {
    if (out.name.empty()) continue;
    for (const run_file& in : inputs) {
      if (in.name.empty() || !same_file(in.name, out.name)) continue;
      throw run_error(out.what + " '" + out.name + "'" +
                      (is_dump(out) ? " of the working directory" : "") + " would overwrite " +
                      in.what + " '" + in.name + "', which the run reads; " + advice(out));
    }
  }
  for (const run_file& dump : outputs) {
    if (!is_dump(dump)) continue;
    for (const run_file& out : outputs) {
      if (&out == &dump || out.name.empty() || !same_file(dump.name, out.name)) continue;
      throw run_error(dump.what + " '" + dump.name + "' of the working directory would overwrite " +
                      out.what + " '" + out.name + "'; " + advice(dump));
    }
  }
}

}  // namespace mcsq::app
