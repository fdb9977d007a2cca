#pragma once

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/common/current_task.h"
#include "analysis/common/event_value.h"
#include "analysis/common/number_text.h"
#include "analysis/common/progress.h"
#include "analysis/common/run_error.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/evaluation/flat_diagram.h"
#include "analysis/input/preprocess.h"
#include "analysis/uncertainty/event_sources.h"
#include "analysis/uncertainty/sampling_run.h"
#include "analysis/uncertainty/statistics.h"
#include "analysis/uncertainty/uncertainty_file.h"
#include "app/analyses/ie_analysis.h"
#include "app/command_line.h"
#include "app/output/uncertainty_files.h"

namespace mcsq::app {

/// The distribution of every IE's frequency and of the total by sampling the
/// event values that the uncertainty file describes (`uncertainty::sampling_run`):
/// each IE is handed over right after its point figures, its diagram read
/// into a flat copy while it is alive.
template <engine::bdd_engine E>
class uncertainty_analysis final : public ie_analysis<E> {
 public:
  /// Binds the file to the model: a name the model does not have throws.
  uncertainty_analysis(const uncertainty::uncertainty_description& described, const options& args,
                       const std::string& outname, const symbol_table& names,
                       const input::substitution_map& sub_map, const event_table& bes,
                       const event_table& ies)
      : csv_name_(outname + ".uncertainty.csv"),
        svg_name_(outname + ".uncertainty.svg"),
        names_(names),
        sources_(described, names, sub_map, bes, ies),
        plan_{args.seed_value, args.sample_count,
              args.method == options::sampling_method::latin_hypercube},
        model_(args.json_file.value_or("")),
        run_(prepared(sources_, names, bes, ies, plan_, ies.size(), !args.no_progress)) {}

  /// A failure of the sampling or of forming its files (memory, above all)
  /// does not stop the point run: its lines, results file and summary come
  /// out complete and as they would without the sampling; no uncertainty
  /// file is written, and the run ends with the failure once the point run's
  /// files are in place.
  void take(const finished_ie<E>& ie) override {
    if (failure_) return;
    guarded([&] {
      task_scope sampling("sampling initiating event '" + ie.name + "'");
      std::optional<evaluation::flat_diagram> diagram;
      if (ie.bdd != nullptr) diagram.emplace(evaluation::flatten<E>(*ie.bdd, *ie.top));
      run_.add(ie.key, ie.name, std::move(diagram), ie.bdd_mcs, ie.mcub_mcs, ie.f);
    });
  }

  void write(run_outputs& outputs, double frequency) override {
    if (failure_) return;
    guarded([&] {
      task_scope sampling("sampling " + run_.current());
      run_.finish();
    });
    if (failure_) return;
    // The texts are made before either file is added: memory that runs out
    // here leaves the summary to be written as without the sampling.
    std::string csv, svg;
    try {
      for (const auto& f : run_.figures()) {
        rows_.push_back({false, std::string(sources_.original_name(f.ie)), f.point, f.summary});
      }
      rows_.push_back({true, "", frequency, uncertainty::summarize(run_.total())});
      csv = uncertainty_csv(rows_);
      svg = uncertainty_svg(run_.total(), rows_.back(), caption());
    } catch (const std::bad_alloc&) {
      csv = {};
      svg = {};
      give_up();
      failure_ = "out of memory while writing the uncertainty files (" +
                 engine::current_memory_limit().source + ")";
      return;
    }
    task_scope writing("writing the uncertainty files");
    outputs.add(csv_name_, "the uncertainty file").write(csv);
    outputs.add(svg_name_, "the uncertainty picture").write(svg);
  }

  void announce() override {
    if (failure_) {
      throw run_error(*failure_ +
                      "; the results file and the summary are complete, the "
                      "uncertainty files were not written");
    }
    const auto& total = rows_.back();
    const auto& s = total.summary;
    const sampling_caption c = caption();
    std::cout << "Uncertainty of the total frequency (" << c.samples << " samples, seed " << c.seed
              << ", " << c.method << "):\n"
              << "  point estimate      " << double_text(total.point) << '\n'
              << "  mean                " << double_text(s.mean) << '\n'
              << "  standard deviation  " << double_text(s.sd) << '\n'
              << "  5th percentile      " << double_text(s.p5) << '\n'
              << "  median              " << double_text(s.median) << '\n'
              << "  95th percentile     " << double_text(s.p95) << '\n';
    for (const uncertainty::clipped_event& e : run_.clipped()) {
      if (e.as_ie) {
        std::cout << "IE '" << names_.name(e.event) << "': " << e.count << " of " << plan_.count
                  << " samples below 0, taken as 0\n";
      } else {
        std::cout << "BE '" << sources_.original_name(e.event) << "': " << e.count << " of "
                  << plan_.count << " samples outside [0, 1], clipped to it\n";
      }
    }
    std::cout << "Uncertainty results written to " << csv_name_ << " and " << svg_name_ << '\n';
  }

 private:
  /// The run's samples of the total, set aside before any IE is quantified.
  static uncertainty::sampling_run prepared(const uncertainty::event_sources& sources,
                                            const symbol_table& names, const event_table& bes,
                                            const event_table& ies,
                                            const uncertainty::sample_plan& plan,
                                            std::size_t ie_count, bool progress) {
    task_scope preparing("setting aside the samples of the uncertainty analysis");
    return uncertainty::sampling_run(sources, names, bes, ies, plan, ie_count, progress);
  }

  template <class Step>
  void guarded(const Step& step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      const std::string what = run_.current();
      give_up();
      failure_ = "out of memory while sampling " + what + " (" +
                 engine::current_memory_limit().source + ")";
    } catch (const run_error& e) {
      give_up();
      failure_ = e.what();
    }
  }

  /// Lets go of the samples after a failure.
  void give_up() {
    run_.give_up();
    rows_ = {};
  }

  sampling_caption caption() const {
    return {plan_.count, plan_.seed, plan_.latin ? "Latin hypercube" : "Monte Carlo", model_};
  }

  std::string csv_name_, svg_name_;
  const symbol_table& names_;
  uncertainty::event_sources sources_;
  uncertainty::sample_plan plan_;
  std::string model_;
  uncertainty::sampling_run run_;
  std::vector<uncertainty_row> rows_;
  std::optional<std::string> failure_;  // why the sampling stopped
};

}  // namespace mcsq::app
