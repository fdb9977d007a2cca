#pragma once

#include <optional>
#include <string>

namespace mcsq::app {

/// The results-file name: --output_filename as given, otherwise the
/// --json_file path with its extension replaced by ".out" (the directory
/// stays, so the results land beside the input). The extension begins at the
/// last "." of the last path component, unless only dots precede it there
/// (".json" has none). Empty when neither option is present.
std::optional<std::string> derive_outname(const std::optional<std::string>& json_file,
                                          const std::optional<std::string>& output_filename);

}  // namespace mcsq::app
