#pragma once

#include <functional>
#include <optional>
#include <string>

#include "analysis/sensitivity/case_file.h"
#include "analysis/uncertainty/uncertainty_file.h"

#include "app/command_line.h"

namespace mcsq::app {

/// What the start-up hands the driver beyond the options: the uncertainty
/// file as read (null without --uncertainty) and, when the results file has
/// to wait until the model is loaded and the uncertainty file's names are
/// checked against it, the creation of that file.
struct run_start {
  const uncertainty::uncertainty_description* uncertainty = nullptr;
  /// The files of --sensitivity and --groups as read, null without them.
  const sensitivity::case_file* sensitivity = nullptr;
  const sensitivity::case_file* groups = nullptr;
  std::function<void()> create_results_file;
};

/// The analysis of one run: loads the cut-set file, splits the cut sets at
/// `cut_off`, quantifies every initiating event (BDD part exactly, the rest by
/// MCUB), appends the IE blocks to the results file `outname`, prints the
/// total and the results table and writes the summary file `outname`.csv.
/// `h_prob` is accepted for the smart split, which this version does not do.
/// The analyses beyond these that `args` asks for (importance measures,
/// reports) take each IE as it is finished and write their files with the
/// summary file.
void main(const std::optional<std::string>& json_path, double cut_off, const std::string& outname,
          const std::optional<std::string>& quant_switch = std::string("standard"),
          double h_prob = 0.5, const options& args = {}, const run_start& start = {});

}  // namespace mcsq::app
