#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/input/preprocess.h"
#include "analysis/sensitivity/case_file.h"
#include "app/analyses/cutset_report_analysis.h"
#include "app/analyses/group_importance_analysis.h"
#include "app/analyses/ie_analysis.h"
#include "app/analyses/importance_analysis.h"
#include "app/analyses/results_table_analysis.h"
#include "app/analyses/sensitivity_analysis.h"
#include "app/analyses/uncertainty_analysis.h"
#include "app/command_line.h"

namespace mcsq::app {

/// What the run holds that the analyses read, for as long as they live.
struct run_tables {
  const symbol_table& names;
  const input::substitution_map& sub_map;
  const event_table& bes;
  const event_table& ies;
};

/// The analyses beyond the run's own lines that `args` asks for, in the
/// order their files are written and their lines printed. `uncertainty` is
/// the uncertainty file as the start-up read it, when `args` names one; its
/// names are checked against the model here, before any IE is quantified;
/// so are those of the sensitivity and groups files (`cases`, `groups`).
template <engine::bdd_engine E>
std::vector<std::unique_ptr<ie_analysis<E>>> make_analyses(
    const options& args, const std::string& outname, const run_tables& run,
    const uncertainty::uncertainty_description* uncertainty = nullptr,
    const sensitivity::case_file* cases = nullptr, const sensitivity::case_file* groups = nullptr) {
  std::vector<std::unique_ptr<ie_analysis<E>>> analyses;
  if (args.importance) {
    analyses.push_back(std::make_unique<importance_analysis<E>>(outname, run.names, run.sub_map,
                                                                run.bes, run.ies));
  }
  if (args.results_table) analyses.push_back(std::make_unique<results_table_analysis<E>>(outname));
  if (args.cutset_report_size > 0) {
    analyses.push_back(std::make_unique<cutset_report_analysis<E>>(
        outname, args.cutset_report_size, run.names, run.sub_map, run.bes, run.ies));
  }
  if (uncertainty != nullptr) {
    analyses.push_back(std::make_unique<uncertainty_analysis<E>>(
        *uncertainty, args, outname, run.names, run.sub_map, run.bes, run.ies));
  }
  if (cases != nullptr) {
    analyses.push_back(std::make_unique<sensitivity_analysis<E>>(*cases, outname, run.names,
                                                                 run.sub_map, run.bes, run.ies));
  }
  if (groups != nullptr) {
    analyses.push_back(std::make_unique<group_importance_analysis<E>>(
        *groups, outname, run.names, run.sub_map, run.bes, run.ies));
  }
  return analyses;
}

}  // namespace mcsq::app
