#include "analysis/uncertainty/sampling_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "analysis/common/progress.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/evaluation/flat_sifting.h"

namespace mcsq::uncertainty {

namespace {

/// What one drawn value costs against one node's evaluation in a batch.
constexpr double draw_cost = 64.0;

/// A thread's table of rows and values is kept within this many bytes, so
/// that a pass over a diagram runs in the caches (bench/evaluation_bench: a
/// batch that spills into the memory loses; one that spills from the core's
/// own cache into the shared one still gains a little, for 4 times the
/// memory per thread).
constexpr std::size_t cached_table = std::size_t{1} << 20;

/// A group gathers IEs until their samples, diagrams and cut sets take this
/// share of the memory the run may still take (read when the group starts),
/// within the bounds below: the larger the group, the fewer times an event
/// shared by its IEs is drawn.
constexpr std::size_t group_share = 8;
constexpr std::size_t group_least = std::size_t{16} << 20;
constexpr std::size_t group_most = std::size_t{512} << 20;

std::size_t free_memory() {
  const engine::memory_limit limit = engine::current_memory_limit();
  return limit.bytes == SIZE_MAX      ? std::size_t{1} << 32
         : limit.bytes > limit.in_use ? limit.bytes - limit.in_use
                                      : 0;
}

/// Runs `work(i)` for i in [0, n) on up to `threads` threads; the first
/// failure stops the others and is thrown here, `failed_at` set to its i.
template <class Work>
void spread(std::size_t n, unsigned threads, const Work& work, std::size_t& failed_at) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failed;
  std::exception_ptr failure;
  auto run = [&] {
    std::size_t i = 0;
    try {
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) break;
        i = next.fetch_add(1);
        if (i >= n) break;
        work(i);
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failed);
      if (!failure) {
        failure = std::current_exception();
        failed_at = i;
      }
      stop = true;
    }
  };
  std::vector<std::thread> helpers;
  const unsigned wanted = static_cast<unsigned>(std::min<std::size_t>(threads, n));
  try {
    for (unsigned t = 1; t < wanted; ++t) helpers.emplace_back(run);
  } catch (...) {
    // Fewer helpers: the same work, only slower.
  }
  run();
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::uint64_t sifting_budget(std::size_t nodes, std::uint64_t samples) {
  // A node visit of the sifting costs about 300 times a node's evaluation
  // in one sample of a batch (about 30 ns against 0.1 ns): the sifting may
  // take about half as long as the evaluation of the diagram as it is.
  constexpr double visits_per_evaluation = 1.0 / 600;
  constexpr double least_evaluations = double{1 << 24};  // about 2 ms
  const double evaluations = static_cast<double>(nodes) * static_cast<double>(samples);
  if (evaluations < least_evaluations) return 0;
  return static_cast<std::uint64_t>(evaluations * visits_per_evaluation);
}

batch_layout sampling_layout(std::size_t rows, std::size_t nodes, std::size_t elements,
                             std::size_t slots, std::size_t drawn, std::uint64_t samples,
                             unsigned threads) {
  const std::size_t share = free_memory() / 4;
  const std::size_t per_sample = (rows + slots + 8) * sizeof(double);
  batch_layout layout;
  layout.threads = threads == 0 ? 1 : threads;
  const double work =
      (static_cast<double>(nodes + elements + slots + 1) + draw_cost * static_cast<double>(drawn)) *
      static_cast<double>(samples);
  const double worth = std::max(1.0, work / static_cast<double>(work_per_thread));
  if (worth < layout.threads && !sampling_threads_pinned()) {
    layout.threads = static_cast<unsigned>(worth);
  }
  std::size_t width = share / (static_cast<std::size_t>(layout.threads) * per_sample);
  if (width < 8) {
    layout.threads = static_cast<unsigned>(std::max<std::size_t>(1, share / (8 * per_sample)));
    width = 8;
  }
  // Within the caches, and several batches for each thread.
  width =
      std::min({width, widest_sample_batch, std::max<std::size_t>(8, cached_table / per_sample)});
  const std::uint64_t even = samples / (2 * std::uint64_t{layout.threads});
  width = std::min<std::size_t>(width, std::max<std::uint64_t>(8, even));
  layout.width = width / 8 * 8;
  return layout;
}

struct sampling_run::pending_ie {
  symbol key = no_symbol;
  std::string name;
  double point = 0.0;
  std::optional<evaluation::flat_diagram> diagram;
  std::size_t diagram_nodes = 0;
  sampling_group::ie model;
  /// The IE's events in the order it first reads them (the diagram's
  /// variables as the run's diagram names them, then the MCUB cut sets'),
  /// with their slots in the group: [first_event, end_event) of the group's
  /// `group_events_`. The clips are counted in this order, then the IE's
  /// frequency's when `counts_frequency`.
  std::size_t first_event = 0, end_event = 0;
  bool counts_frequency = false;
};

sampling_run::sampling_run(const event_sources& sources, const symbol_table& names,
                           const event_table& bes, const event_table& ies, const sample_plan& plan,
                           std::size_t ie_count, bool progress)
    : sources_(sources),
      names_(names),
      bes_(bes),
      ies_(ies),
      plan_(plan),
      ie_count_(ie_count),
      progress_(progress),
      threads_(sampling_threads()),
      drawn_slot_(sources.size(), UINT32_MAX),
      be_use_(names.size()),
      ie_use_(names.size()),
      be_counted_(names.size(), 0),
      ie_counted_(names.size(), 0) {
  total_.assign(plan.count, 0.0);
}

sampling_run::sampling_run(sampling_run&&) noexcept = default;
sampling_run::~sampling_run() = default;

value_source sampling_run::source_of(symbol s, bool as_ie) const {
  const value_source* drawn = as_ie ? sources_.ie(s) : sources_.be(s);
  if (drawn != nullptr) return *drawn;
  value_source constant;
  const event_value* value = (as_ie ? ies_ : bes_).find(s);
  constant.value = value != nullptr ? read_double(*value, names_.name(s)) : 0.0;
  constant.probability = !as_ie;
  return constant;
}

std::uint32_t sampling_run::slot(symbol s, bool as_ie) {
  std::uint32_t& of = (as_ie ? ie_use_ : be_use_)[s].slot;
  if (of != UINT32_MAX) return of;
  group_symbols_.emplace_back(s, as_ie);
  // Events of one source (a `same_as` chain) have the same draws: one slot.
  const value_source* drawn = as_ie ? sources_.ie(s) : sources_.be(s);
  if (drawn != nullptr) {
    std::uint32_t& shared = drawn_slot_[sources_.index(drawn)];
    if (shared != UINT32_MAX) return of = shared;
    shared = static_cast<std::uint32_t>(group_sources_.size());
    slotted_sources_.push_back(static_cast<std::uint32_t>(sources_.index(drawn)));
  }
  group_sources_.push_back(source_of(s, as_ie));
  return of = static_cast<std::uint32_t>(group_sources_.size() - 1);
}

std::string sampling_run::current() const {
  if (!adding_.empty()) return "initiating event '" + adding_ + "'";
  if (pending_.size() == 1) return "initiating event '" + pending_.front()->name + "'";
  if (pending_.empty()) return "the initiating events";
  return "initiating events '" + pending_.front()->name + "' to '" + pending_.back()->name + "'";
}

void sampling_run::add(symbol key, const std::string& name,
                       std::optional<evaluation::flat_diagram> diagram, const cutset_list* bdd_mcs,
                       const cutset_list* mcub_mcs, double point) {
  adding_ = name;
  auto ie = std::make_unique<pending_ie>();
  ie->key = key;
  ie->name = name;
  ie->point = point;
  ie->diagram = std::move(diagram);
  sampling_group::ie& model = ie->model;
  ++serial_;
  ie->first_event = group_events_.size();
  auto use = [&](symbol s, bool as_ie) {
    // The event's slot and last user in one look-up; `slot` gives it a
    // slot where it has none yet.
    symbol_use& u = (as_ie ? ie_use_ : be_use_)[s];
    const std::uint32_t j = u.slot != UINT32_MAX ? u.slot : slot(s, as_ie);
    if (u.user != serial_) {
      u.user = serial_;
      group_events_.push_back({s, as_ie, j});
    }
    return j;
  };
  std::uint64_t work = 0;
  if (ie->diagram) {
    // The run's diagram names the slots in its own order, which the clips'
    // lines follow.
    const evaluation::flat_diagram& d = *ie->diagram;
    ie->diagram_nodes = d.nodes.size();
    std::vector<std::uint32_t> slot_of_name;
    bool any_drawn = false;
    for (const std::string& var : d.variables) {
      // A variable counts with its IE's frequency when it names an IE, as
      // the evaluation reads it.
      const symbol s = names_.find(var);
      const std::uint32_t j = use(s, ies_.find(s) != nullptr);
      slot_of_name.push_back(j);
      any_drawn = any_drawn || group_sources_[j].drawn;
    }
    // A copy in a better order where the evaluation is long enough to pay
    // for it. Nothing drawn, every sample is the point run's value: the
    // run's own diagram gives it to the last bit.
    const std::uint64_t budget = sifting_budget(d.nodes.size(), plan_.count);
    if (any_drawn && budget > 0) {
      evaluation::sifting_result s = evaluation::sifted(d, budget);
      if (s.nodes_after < s.nodes_before) {
        // The copy's variables by name.
        std::unordered_map<std::string_view, std::uint32_t> by_name;
        for (std::size_t v = 0; v < d.variables.size(); ++v) {
          by_name.emplace(d.variables[v], slot_of_name[v]);
        }
        std::vector<std::uint32_t> copy_slot;
        for (const std::string& var : s.diagram.variables) copy_slot.push_back(by_name.at(var));
        ie->diagram = std::move(s.diagram);
        slot_of_name = std::move(copy_slot);
      }
    }
    model.diagram_slot = std::move(slot_of_name);
    work += ie->diagram->nodes.size();
  }
  if (mcub_mcs != nullptr) {
    model.has_mcub = true;
    model.mcub_items.reserve(mcub_mcs->elements().size());
    model.mcub_start.reserve(mcub_mcs->size() + 1);
    for (auto row : *mcub_mcs) {
      for (symbol s : row) model.mcub_items.push_back(use(s, false));
      model.mcub_start.push_back(model.mcub_items.size());
    }
    work += model.mcub_items.size();
  }
  model.has_portion = bdd_mcs != nullptr || mcub_mcs != nullptr;
  if (model.has_portion) {
    model.frequency_slot = slot(key, true);
    ie->counts_frequency = true;
  }
  ie->end_event = group_events_.size();
  if (pending_.empty()) {
    group_budget_ = std::clamp(free_memory() / group_share, group_least, group_most);
  }
  pending_bytes_ += plan_.count * sizeof(double) +
                    work * 2 * sizeof(evaluation::flat_diagram::node) +
                    (ie->end_event - ie->first_event) * sizeof(event_use);
  pending_.push_back(std::move(ie));
  adding_.clear();
  if (pending_bytes_ >= group_budget_) sample_pending();
}

void sampling_run::finish() {
  if (!pending_.empty()) sample_pending();
  results_.reset();
  results_size_ = 0;
}

void sampling_run::sample_pending() {
  sampling_group group;
  group.sources = std::move(group_sources_);
  std::size_t rows = 2, nodes = 0, elements = 0, drawn = 0;
  group.ies.reserve(pending_.size());
  for (const auto& ie : pending_) {
    // The model's lists move to the group; its frequency's slot stays for
    // the clips.
    sampling_group::ie& m = group.ies.emplace_back(std::move(ie->model));
    if (ie->diagram) {
      m.diagram = &*ie->diagram;
      rows = std::max<std::size_t>(rows, ie->diagram->rows);
      nodes += ie->diagram->nodes.size();
    }
    elements += m.mcub_items.size();
  }
  for (const value_source& s : group.sources) drawn += s.drawn;
  const batch_layout layout =
      sampling_layout(rows, nodes, elements, group.sources.size(), drawn, plan_.count, threads_);

  const std::uint64_t before = static_cast<std::uint64_t>(done_ies_) * plan_.count;
  const long long all = static_cast<long long>(ie_count_ * plan_.count);
  std::function<void(std::uint64_t)> report;
  if (progress_ && all > 0) {
    report = [&](std::uint64_t n) { progress(static_cast<long long>(before + n), all); };
  }
  // The group's samples, IE after IE, in one table kept from group to group.
  const unsigned helpers = pending_.size() * plan_.count >= work_per_thread ? threads_ : 1;
  std::size_t failed_ie = 0;
  if (results_size_ < pending_.size() * plan_.count) {
    // Not set to 0: every sample is written by the sampling, on its threads.
    results_.reset();
    results_size_ = pending_.size() * plan_.count;
    results_.reset(new double[results_size_]);
  }
  clip_counts clipped;
  sample_group(group, plan_, layout, results_.get(), clipped, report, total_.data());

  // The clips of an event are counted by the first IE that draws it: its
  // draws are the same in every IE and in every group, so an event with
  // none here has none in any group and needs no mark.
  const bool any_clipped =
      std::any_of(clipped.begin(), clipped.end(), [](std::uint64_t n) { return n > 0; });
  if (any_clipped) {
    for (const auto& ie : pending_) {
      for (std::size_t e = ie->first_event; e < ie->end_event; ++e) {
        const auto [s, as_ie, j] = group_events_[e];
        auto& counted = as_ie ? ie_counted_ : be_counted_;
        if (clipped[j] > 0 && !counted[s]) {
          counted[s] = 1;
          clipped_.push_back({s, as_ie, clipped[j]});
        }
      }
      if (ie->counts_frequency) {
        const std::uint32_t j = ie->model.frequency_slot;
        if (clipped[j] > 0 && !ie_counted_[ie->key]) {
          ie_counted_[ie->key] = 1;
          clipped_.push_back({ie->key, true, clipped[j]});
        }
      }
    }
  }

  // The summaries are each IE's own.
  std::vector<sample_summary> summaries(pending_.size());
  try {
    spread(
        pending_.size(), helpers,
        [&](std::size_t i) {
          summaries[i] = summarize_in_place(results_.get() + i * plan_.count, plan_.count);
        },
        failed_ie);
  } catch (...) {
    adding_ = pending_[failed_ie]->name;
    throw;
  }
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    const pending_ie& p = *pending_[i];
    figures_.push_back(
        {p.key, p.point, summaries[i], p.diagram_nodes, p.diagram ? p.diagram->nodes.size() : 0});
  }
  done_ies_ += pending_.size();

  for (auto [s, as_ie] : group_symbols_) (as_ie ? ie_use_ : be_use_)[s].slot = UINT32_MAX;
  group_symbols_.clear();
  group_sources_.clear();
  for (std::uint32_t k : slotted_sources_) drawn_slot_[k] = UINT32_MAX;
  slotted_sources_.clear();
  pending_.clear();
  group_events_.clear();
  pending_bytes_ = 0;
}

void sampling_run::give_up() {
  total_ = {};
  results_.reset();
  results_size_ = 0;
  figures_ = {};
  pending_.clear();
  group_events_ = {};
}

}  // namespace mcsq::uncertainty
