#include "app/outname.h"

namespace mcsq::app {

namespace {

std::string strip_extension(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = path.rfind('.');
  // A dot before start belongs to a folder: "runs.d/model" stays whole, while "runs.d/a.b.json"
  // becomes "runs.d/a.b".
  if (dot == std::string::npos || dot < start) return path;
  for (std::size_t i = start; i < dot; ++i) {
    if (path[i] != '.') return path.substr(0, dot);
  }
  return path;  // only dots before the last one: a hidden file's name
}

}  // namespace

std::optional<std::string> derive_outname(const std::optional<std::string>& json_file,
                                          const std::optional<std::string>& output_filename) {
  if (output_filename) return *output_filename;
  if (json_file) return strip_extension(*json_file) + ".out";
  return std::nullopt;
}

}  // namespace mcsq::app
