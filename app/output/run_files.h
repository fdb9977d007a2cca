#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace mcsq {

/// A file that a run reads or writes, with the words that name it in
/// diagnostics ("the summary file").
struct run_file {
  std::string name;
  std::string what;
};

/// Every file that a run with `args` reads: the cut-set file, then the file
/// of each option that names one. The one place where an option that reads a
/// file registers it, so that no file of the run may ever replace it.
std::vector<run_file> run_inputs(const options& args);

/// Every file that a run with `args` replaces at its end, beside the results
/// file `outname`: the summary file, then the file of each analysis the
/// options ask for. The start-up checks each of them before any work.
std::vector<run_file> run_files(const options& args, const std::string& outname);

/// Every file that a run with `args` may write: the results file `outname`,
/// the files of `run_files`, and the negative-value dump of the working
/// directory, in this order.
std::vector<run_file> run_outputs_written(const options& args, const std::string& outname);

}  // namespace mcsq
