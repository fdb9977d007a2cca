#pragma once

#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/common/console.h"
#include "analysis/common/current_task.h"
#include "analysis/common/number_text.h"
#include "analysis/common/run_error.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/importance/importance_measures.h"
#include "analysis/input/preprocess.h"
#include "analysis/sensitivity/case_file.h"
#include "analysis/sensitivity/case_values.h"
#include "app/analyses/case_runner.h"
#include "app/analyses/ie_analysis.h"
#include "app/output/what_if_files.h"

namespace mcsq::app {

/// The run's frequencies in every case of the sensitivity file, each IE
/// re-quantified on the diagram the run built with the case's values, in
/// `outname`.sensitivity.csv and one console line per case.
template <engine::bdd_engine E>
class sensitivity_analysis final : public ie_analysis<E> {
 public:
  /// Binds the file to the model: a name the model does not have throws.
  sensitivity_analysis(const sensitivity::case_file& file, const std::string& outname,
                       const symbol_table& names, const input::substitution_map& sub_map,
                       const event_table& bes, const event_table& ies)
      : csv_name_(outname + ".sensitivity.csv"),
        bound_(file, names, sub_map, bes, ies),
        runner_(names, bes, ies) {
    for (const auto& c : bound_.cases()) {
      settings_.push_back(c.settings);
      names_.push_back(c.name);
    }
    total_.lanes.assign(settings_.size(), 0.0);
  }

  /// A failure of memory does not stop the point run: its files come out
  /// complete, this file is not written and the run ends with the failure.
  void take(const finished_ie<E>& ie) override {
    if (failure_) return;
    try {
      task_scope evaluating("evaluating the sensitivity cases of initiating event '" + ie.name +
                            "'");
      runner_.bind(ie);
      what_if_scope scope{ie.name, ie.f, runner_.evaluate(settings_), {}};
      for (std::size_t c = 0; c < scope.lanes.size(); ++c) total_.lanes[c] += scope.lanes[c];
      ies_.push_back(std::move(scope));
    } catch (const std::bad_alloc&) {
      ies_ = {};
      failure_ = "out of memory while evaluating the sensitivity cases of initiating event '" +
                 ie.name + "' (" + engine::current_memory_limit().source + ")";
    }
  }

  void write(run_outputs& outputs, double frequency) override {
    if (failure_) return;
    total_.base = frequency;
    // The text is made before the file is added: memory that runs out here
    // leaves the summary to be written as without the cases.
    std::string csv;
    try {
      csv = sensitivity_csv(names_, ies_, total_);
    } catch (const std::bad_alloc&) {
      ies_ = {};
      failure_ = "out of memory while writing the sensitivity results (" +
                 engine::current_memory_limit().source + ")";
      return;
    }
    task_scope writing("writing the sensitivity results");
    outputs.add(csv_name_, "the sensitivity results").write(csv);
  }

  void announce() override {
    if (failure_) {
      throw run_error(*failure_ +
                      "; the results file and the summary are complete, the sensitivity "
                      "results were not written");
    }
    const auto& cases = bound_.cases();
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const double f = total_.lanes[c];
      std::cout << console_line("Sensitivity case '" + cases[c].name + "': total frequency " +
                                double_text(f) + ", ratio " +
                                double_text(importance::ratio(f, total_.base)))
                << '\n';
      if (!cases[c].clipped.empty()) {
        std::string line = "Sensitivity case '" + cases[c].name + "': " +
                           std::to_string(cases[c].clipped.size()) +
                           " scaled probabilities above 1, taken as 1:";
        for (symbol s : cases[c].clipped) line += " '" + std::string(bound_.original_name(s)) + "'";
        std::cout << console_line(line) << '\n';
      }
    }
    std::cout << console_line("Sensitivity results written to " + csv_name_) << '\n';
  }

 private:
  std::string csv_name_;
  sensitivity::bound_file bound_;
  case_runner<E> runner_;
  std::vector<std::vector<sensitivity::event_setting>> settings_;
  std::vector<std::string> names_;
  std::vector<what_if_scope> ies_;
  what_if_scope total_;
  std::optional<std::string> failure_;
};

}  // namespace mcsq::app
