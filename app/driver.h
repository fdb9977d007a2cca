#pragma once

#include <functional>
#include <string>

#include "analysis/sensitivity/case_file.h"
#include "analysis/uncertainty/uncertainty_file.h"

#include "app/command_line.h"

namespace mcsq::app {

/// What the start-up hands the driver beyond the options: the files it has
/// read for the analyses, and its hook into the run.
struct run_start {
  /// The uncertainty file as read (null without --uncertainty); its names
  /// are checked against the model once that is loaded.
  const uncertainty::uncertainty_description* uncertainty = nullptr;
  /// The files of --sensitivity and --groups as read, null without them.
  const sensitivity::case_file* sensitivity = nullptr;
  const sensitivity::case_file* groups = nullptr;
  /// Called once, when the model is loaded and every analysis has checked
  /// its own inputs against it, before the first IE: the last point at which
  /// the run can still fail without having made a file. May be empty.
  std::function<void()> model_accepted;
};

/// The analysis of one run: loads the cut-set file `args.json_file`, splits
/// the cut sets at `cut_off` (the MCS limit as read), quantifies every
/// initiating event (BDD part exactly, the rest by MCUB), appends the IE
/// blocks to the results file `outname`, which exists by the first IE,
/// prints the total and the results table and writes the summary file
/// `outname`.csv. The analyses beyond these that `args` asks for (importance
/// measures, reports, sampling) take each IE as it is finished and write
/// their files with the summary file.
void main(const options& args, const std::string& outname, double cut_off,
          const run_start& start = {});

}  // namespace mcsq::app
