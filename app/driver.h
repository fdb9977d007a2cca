#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"

namespace mcsq::app {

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
          double h_prob = 0.5, const options& args = {});

}  // namespace mcsq::app
