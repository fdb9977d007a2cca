#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace mcsq {

/// A file that a run replaces at its end, with the words that name it in
/// diagnostics.
struct run_file {
  std::string name;
  std::string what;
};

/// Every file that a run with `args` replaces at its end, beside the results
/// file `outname`: the summary file, then the file of each analysis the
/// options ask for. The start-up checks each of them before any work.
std::vector<run_file> run_files(const options& args, const std::string& outname);

}  // namespace mcsq
