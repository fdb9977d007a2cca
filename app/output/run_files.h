#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace mcsq::app {

/// A file that a run reads or writes, with the words that name it in
/// diagnostics ("the summary file").
struct run_file {
  std::string name;
  std::string what;
  /// For a file named after the results file, the place of its ending in
  /// `output_endings`; -1 for any other.
  int mark = -1;
};

/// Every file that a run with `args` reads: the cut-set file, then the file
/// of each option that names one. The one place where an option that reads a
/// file registers it, so that no file of the run may ever replace it.
std::vector<run_file> run_inputs(const options& args);

/// Every ending that a run may put after the results-file name for a file it
/// writes, in a fixed order: "" (the results file itself), ".csv" (the
/// summary file), then those of the analyses. A running run marks each name
/// it will write by the place of its ending (`open_results_file`).
const std::vector<std::string>& output_endings();

/// Every file that a run with `args` replaces at its end, beside the results
/// file `outname`: the summary file, then the file of each analysis the
/// options ask for, each marked by its ending. The one place where an option
/// that writes a file beside the results file registers it. The start-up
/// checks each of them before any work.
std::vector<run_file> run_files(const options& args, const std::string& outname);

/// Every file that a run with `args` may write: the results file `outname`,
/// the files of `run_files`, and the negative-value dump of the working
/// directory, in this order.
std::vector<run_file> run_outputs_written(const options& args, const std::string& outname);

}  // namespace mcsq::app
