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
#include "analysis/input/preprocess.h"
#include "analysis/uncertainty/event_sources.h"
#include "analysis/uncertainty/flat_diagram.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/statistics.h"
#include "analysis/uncertainty/uncertainty_file.h"
#include "app/analyses/ie_analysis.h"
#include "app/command_line.h"
#include "app/output/uncertainty_files.h"

namespace mcsq::app {

/// The widest batch of samples evaluated in one pass over a diagram: wide
/// enough to spread each node's reading over many samples, narrow enough
/// that a batch of a large diagram stays in the caches.
inline constexpr std::size_t widest_sample_batch = 16;

/// The least work, in node or cut-set element evaluations, that is worth a
/// thread of its own: below it, starting the thread costs more than it saves.
inline constexpr std::size_t work_per_thread = std::size_t{1} << 20;

/// How many threads and how wide a batch the sampling of `samples` samples
/// of a diagram of `nodes` nodes whose evaluation takes `rows` rows,
/// `elements` MCUB cut-set elements and
/// `slots` event values may take: a quarter of the memory the run may still
/// take, shared by the threads; fewer threads when not even the narrowest
/// batch of each fits, or when the work is small.
inline uncertainty::batch_layout sampling_layout(std::size_t rows, std::size_t nodes,
                                                 std::size_t elements, std::size_t slots,
                                                 std::uint64_t samples, unsigned threads) {
  const quantify::memory_limit limit = quantify::current_memory_limit();
  std::size_t free = limit.bytes == SIZE_MAX      ? std::size_t{1} << 32
                     : limit.bytes > limit.in_use ? limit.bytes - limit.in_use
                                                  : 0;
  const std::size_t share = free / 4;
  const std::size_t per_sample = (rows + slots + 8) * sizeof(double);
  uncertainty::batch_layout layout;
  layout.threads = threads == 0 ? 1 : threads;
  const double work =
      static_cast<double>(nodes + elements + slots + 1) * static_cast<double>(samples);
  const double worth = std::max(1.0, work / static_cast<double>(work_per_thread));
  if (worth < layout.threads && !uncertainty::sampling_threads_pinned()) {
    layout.threads = static_cast<unsigned>(worth);
  }
  std::size_t width = share / (static_cast<std::size_t>(layout.threads) * per_sample);
  if (width < 8) {
    layout.threads = static_cast<unsigned>(std::max<std::size_t>(1, share / (8 * per_sample)));
    width = 8;
  }
  layout.width = std::min(widest_sample_batch, width / 8 * 8);
  return layout;
}

/// The distribution of every IE's frequency and of the total by sampling the
/// event values that the uncertainty file describes: each sample quantifies
/// an IE as the run does, its BDD portion exactly on the diagram the run
/// built, the rest by MCUB, joined as the run joins them. An IE is sampled
/// right after its point figures, while its diagram is alive.
template <quantify::bdd_engine E>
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
        bes_(bes),
        ies_(ies),
        sources_(described, names, sub_map, bes, ies),
        plan_{args.seed_value, args.sample_count,
              args.method == options::sampling_method::latin_hypercube},
        model_(args.json_file.value_or("")),
        progress_(!args.no_progress),
        threads_(uncertainty::sampling_threads()),
        ie_count_(ies.size()),
        be_slot_(names.size(), UINT32_MAX),
        ie_slot_(names.size(), UINT32_MAX),
        be_counted_(names.size(), 0),
        ie_counted_(names.size(), 0),
        be_clipped_(names.size(), 0),
        ie_clipped_(names.size(), 0) {
    task_scope preparing("setting aside the samples of the uncertainty analysis");
    total_.assign(args.sample_count, 0.0);
  }

  /// A failure of the sampling or of forming its files (memory, above all)
  /// does not stop the point run: its lines, results file and summary come
  /// out complete and as they would without the sampling; no uncertainty
  /// file is written, and the run ends with the failure once the point run's
  /// files are in place.
  void take(const finished_ie<E>& ie) override {
    if (failure_) return;
    try {
      sample(ie);
    } catch (const std::bad_alloc&) {
      give_up();
      failure_ = "out of memory while sampling initiating event '" + ie.name + "' (" +
                 quantify::current_memory_limit().source + ")";
    } catch (const run_error& e) {
      give_up();
      failure_ = e.what();
    }
  }

  void write(run_outputs& outputs, double frequency) override {
    if (failure_) return;
    // The texts are made before either file is added: memory that runs out
    // here leaves the summary to be written as without the sampling.
    std::string csv, svg;
    try {
      rows_.push_back({true, "", frequency, uncertainty::summarize(total_)});
      csv = uncertainty_csv(rows_);
      svg = uncertainty_svg(total_, rows_.back(), caption());
    } catch (const std::bad_alloc&) {
      csv = {};
      svg = {};
      give_up();
      failure_ = "out of memory while writing the uncertainty files (" +
                 quantify::current_memory_limit().source + ")";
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
    for (auto [sym, as_ie] : clip_order_) {
      std::uint64_t n = (as_ie ? ie_clipped_ : be_clipped_)[sym];
      if (as_ie) {
        std::cout << "IE '" << names_.name(sym) << "': " << n << " of " << plan_.count
                  << " samples below 0, taken as 0\n";
      } else {
        std::cout << "BE '" << sources_.original_name(sym) << "': " << n << " of " << plan_.count
                  << " samples outside [0, 1], clipped to it\n";
      }
    }
    std::cout << "Uncertainty results written to " << csv_name_ << " and " << svg_name_ << '\n';
  }

 private:
  void sample(const finished_ie<E>& ie) {
    task_scope sampling("sampling initiating event '" + ie.name + "'");
    std::optional<uncertainty::flat_diagram> diagram;
    if (ie.bdd != nullptr) diagram.emplace(uncertainty::flatten<E>(*ie.bdd, *ie.top));

    uncertainty::ie_model model;
    std::vector<std::pair<symbol, bool>> slot_event;  // (event, as an IE)
    auto slot = [&](symbol s, bool as_ie) -> std::uint32_t {
      auto& of = as_ie ? ie_slot_ : be_slot_;
      if (of[s] != UINT32_MAX) return of[s];
      of[s] = static_cast<std::uint32_t>(model.slots.size());
      model.slots.push_back(source_of(s, as_ie));
      slot_event.emplace_back(s, as_ie);
      return of[s];
    };
    if (diagram) {
      model.diagram = &*diagram;
      for (const std::string& var : diagram->variables) {
        // A variable counts with its IE's frequency when it names an IE, as
        // the evaluation reads it.
        symbol s = names_.find(var);
        model.diagram_slot.push_back(slot(s, ies_.find(s) != nullptr));
      }
    }
    if (ie.mcub_mcs != nullptr) {
      model.has_mcub = true;
      for (auto row : *ie.mcub_mcs) {
        for (symbol s : row) model.mcub_items.push_back(slot(s, false));
        model.mcub_start.push_back(model.mcub_items.size());
      }
    }
    model.has_portion = ie.bdd_mcs != nullptr || ie.mcub_mcs != nullptr;
    if (model.has_portion) model.frequency = source_of(ie.key, true);

    const auto layout =
        sampling_layout(diagram ? diagram->rows : 0, diagram ? diagram->size() : 0,
                        model.mcub_items.size(), model.slots.size(), plan_.count, threads_);
    uncertainty::clip_counts clipped;
    const std::uint64_t before = static_cast<std::uint64_t>(done_ies_) * plan_.count;
    const long long all = static_cast<long long>(ie_count_ * plan_.count);
    std::function<void(std::uint64_t)> report;
    if (progress_ && all > 0) {
      report = [&](std::uint64_t n) { progress(static_cast<long long>(before + n), all); };
    }
    std::vector<double> f = uncertainty::sample_ie(model, plan_, layout, clipped, report);
    ++done_ies_;

    // The clips of an event are counted by the first IE that draws it: its
    // draws are the same in every IE.
    for (std::size_t j = 0; j < slot_event.size(); ++j) {
      auto [s, as_ie] = slot_event[j];
      (as_ie ? ie_slot_ : be_slot_)[s] = UINT32_MAX;
      auto& counted = as_ie ? ie_counted_ : be_counted_;
      if (!counted[s] && model.slots[j].drawn) {
        (as_ie ? ie_clipped_ : be_clipped_)[s] = clipped[j];
        counted[s] = 1;
        if (clipped[j] > 0) clip_order_.emplace_back(s, as_ie);
      }
    }
    if (model.has_portion && model.frequency.drawn && !ie_counted_[ie.key]) {
      ie_counted_[ie.key] = 1;
      ie_clipped_[ie.key] = clipped.back();
      if (clipped.back() > 0) clip_order_.emplace_back(ie.key, true);
    }

    for (std::size_t s = 0; s < f.size(); ++s) total_[s] += f[s];
    rows_.push_back({false, std::string(sources_.original_name(ie.key)), ie.f,
                     uncertainty::summarize(std::move(f))});
  }

  /// Lets go of the samples after a failure.
  void give_up() {
    total_ = {};
    rows_ = {};
  }

  sampling_caption caption() const {
    return {plan_.count, plan_.seed, plan_.latin ? "Latin hypercube" : "Monte Carlo", model_};
  }

  /// The source of event `s`: the file's, or the point value the run read.
  uncertainty::value_source source_of(symbol s, bool as_ie) const {
    const uncertainty::value_source* drawn = as_ie ? sources_.ie(s) : sources_.be(s);
    if (drawn != nullptr) return *drawn;
    uncertainty::value_source constant;
    const event_value* value = (as_ie ? ies_ : bes_).find(s);
    constant.value = value != nullptr ? read_double(*value, names_.name(s)) : 0.0;
    constant.probability = !as_ie;
    return constant;
  }

  std::string csv_name_, svg_name_;
  const symbol_table& names_;
  const event_table& bes_;
  const event_table& ies_;
  uncertainty::event_sources sources_;
  uncertainty::sample_plan plan_;
  std::string model_;
  bool progress_;
  unsigned threads_;
  std::vector<double> total_;
  std::size_t ie_count_;
  std::size_t done_ies_ = 0;
  std::vector<uncertainty_row> rows_;
  std::vector<std::uint32_t> be_slot_, ie_slot_;  // by symbol, during one IE
  std::vector<char> be_counted_, ie_counted_;
  std::vector<std::uint64_t> be_clipped_, ie_clipped_;
  std::vector<std::pair<symbol, bool>> clip_order_;
  std::optional<std::string> failure_;  // why the sampling stopped
};

}  // namespace mcsq::app
