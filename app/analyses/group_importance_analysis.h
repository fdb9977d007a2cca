#pragma once

#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/common/console.h"
#include "analysis/common/current_task.h"
#include "analysis/common/run_error.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/input/preprocess.h"
#include "analysis/sensitivity/case_file.h"
#include "analysis/sensitivity/case_values.h"
#include "analysis/sensitivity/group_shares.h"
#include "app/analyses/case_runner.h"
#include "app/analyses/ie_analysis.h"
#include "app/output/what_if_files.h"

namespace mcsq::app {

/// The importance of every group of basic events, per IE and for the total,
/// in `outname`.group-importance.csv: each group is two cases, every member
/// at 0 (the group working) and every member at 1 (the group failed),
/// quantified on the diagrams the run built and by the MCUB, and what the
/// members add at their values (f − f0) as a sum of its own, which keeps its
/// digits for a group that adds little.
template <engine::bdd_engine E>
class group_importance_analysis final : public ie_analysis<E> {
 public:
  /// Binds the file to the model: a name the model does not have throws.
  group_importance_analysis(const sensitivity::case_file& file, const std::string& outname,
                            const symbol_table& names, const input::substitution_map& sub_map,
                            const event_table& bes, const event_table& ies)
      : csv_name_(outname + ".group-importance.csv"), runner_(names, bes, ies) {
    const sensitivity::bound_file bound(file, names, sub_map, bes, ies);
    for (const auto& g : bound.groups()) {
      groups_.push_back({g.name, g.members.size()});
      members_.push_back(g.members);
      for (double value : {0.0, 1.0}) {
        std::vector<sensitivity::event_setting> lane;
        for (symbol s : g.members) lane.push_back({s, false, value});
        settings_.push_back(std::move(lane));
      }
    }
    total_.lanes.assign(settings_.size(), 0.0);
    total_.shares.assign(groups_.size(), 0.0);
  }

  void take(const finished_ie<E>& ie) override {
    if (failure_) return;
    try {
      task_scope evaluating("evaluating the groups of initiating event '" + ie.name + "'");
      runner_.bind(ie);
      what_if_scope scope{ie.name, ie.f, runner_.evaluate(settings_), {}};
      for (std::size_t g = 0; g < members_.size(); ++g) {
        std::vector<std::uint32_t> slots;
        for (symbol s : members_[g]) {
          if (std::uint32_t j = runner_.be_slot(s); j != UINT32_MAX) slots.push_back(j);
        }
        scope.shares.push_back(sensitivity::group_share(runner_.model(), slots, ie.f1, ie.f2,
                                                        ie.f, scope.lanes[2 * g]));
        total_.shares[g] += scope.shares.back();
      }
      for (std::size_t c = 0; c < scope.lanes.size(); ++c) total_.lanes[c] += scope.lanes[c];
      ies_.push_back(std::move(scope));
    } catch (const std::bad_alloc&) {
      ies_ = {};
      failure_ = "out of memory while evaluating the groups of initiating event '" + ie.name +
                 "' (" + engine::current_memory_limit().source + ")";
    }
  }

  void write(run_outputs& outputs, double frequency) override {
    if (failure_) return;
    total_.base = frequency;
    // The text is made before the file is added: memory that runs out here
    // leaves the summary to be written as without the groups.
    std::string csv;
    try {
      csv = group_importance_csv(groups_, ies_, total_);
    } catch (const std::bad_alloc&) {
      ies_ = {};
      failure_ = "out of memory while writing the group importance file (" +
                 engine::current_memory_limit().source + ")";
      return;
    }
    task_scope writing("writing the group importance file");
    outputs.add(csv_name_, "the group importance file").write(csv);
  }

  void announce() override {
    if (failure_) {
      throw run_error(*failure_ +
                      "; the results file and the summary are complete, the group importance "
                      "file was not written");
    }
    std::cout << console_line("Group importance written to " + csv_name_) << '\n';
  }

 private:
  std::string csv_name_;
  case_runner<E> runner_;
  std::vector<group_heading> groups_;
  std::vector<std::vector<symbol>> members_;
  std::vector<std::vector<sensitivity::event_setting>> settings_;
  std::vector<what_if_scope> ies_;
  what_if_scope total_;
  std::optional<std::string> failure_;
};

}  // namespace mcsq::app
