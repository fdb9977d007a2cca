#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/evaluation/flat_diagram.h"
#include "analysis/uncertainty/event_sources.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/statistics.h"

namespace mcsq::uncertainty {

/// The widest batch of samples evaluated in one pass over a diagram.
inline constexpr std::size_t widest_sample_batch = 256;

/// The least work, in node or cut-set element evaluations, that is worth a
/// thread of its own: below it, starting the thread costs more than it saves.
inline constexpr std::size_t work_per_thread = std::size_t{1} << 20;

/// How many threads and how wide a batch the sampling of `samples` samples
/// of IEs whose evaluation takes at most `rows` rows, with `nodes` diagram
/// nodes and `elements` MCUB cut-set elements in all, over `slots` event
/// values of which `drawn` are drawn, may take: a quarter of the memory the
/// run may still take, shared by the threads; fewer threads when not even
/// the narrowest batch of each fits, or when the work is small. A batch is
/// as wide as keeps a thread's table in its share of the caches and gives
/// every thread several batches.
batch_layout sampling_layout(std::size_t rows, std::size_t nodes, std::size_t elements,
                             std::size_t slots, std::size_t drawn, std::uint64_t samples,
                             unsigned threads);

/// The node visits a sifting of a diagram of `nodes` nodes may take before
/// `samples` samples of it (`evaluation::sifted`): 0 where the evaluation is
/// too short to gain from it, else about half the evaluation's time.
std::uint64_t sifting_budget(std::size_t nodes, std::uint64_t samples);

/// The sampled figures of one IE, in the order the IEs were added.
struct sampled_figures {
  symbol ie = no_symbol;
  double point = 0.0;
  sample_summary summary;
  /// The nodes of the run's diagram and of the diagram sampled, a smaller
  /// copy when it was sifted.
  std::size_t diagram_nodes = 0;
  std::size_t sampled_nodes = 0;
};

/// An event whose draws were clipped, as a BE (to [0, 1]) or as an IE (below
/// 0), in the order the run first met it.
struct clipped_event {
  symbol event = no_symbol;
  bool as_ie = false;
  std::uint64_t count = 0;
};

/// The sampling of a whole run: each IE's frequency in every sample, its BDD
/// portion exactly on (a copy of) the diagram the run built, the rest by
/// MCUB, joined as the run joins them; and the total's samples. IEs are
/// gathered into groups that are sampled together, each event's draws made
/// once per batch for the whole group, the batches spread over the threads,
/// so that many small IEs keep every core busy as a few large ones do. A
/// diagram whose evaluation is long enough is first sifted, on a copy, into
/// a smaller one of the same function. The figures depend neither on the
/// threads nor on the grouping.
class sampling_run {
 public:
  sampling_run(const event_sources& sources, const symbol_table& names, const event_table& bes,
               const event_table& ies, const sample_plan& plan, std::size_t ie_count,
               bool progress);
  sampling_run(sampling_run&&) noexcept;
  ~sampling_run();

  /// Takes IE `key` (called `name` in messages) with its diagram (none: no
  /// BDD portion) and its two portions' cut sets (null where it has none);
  /// `point` is its frequency as the run printed it. May sample what it has
  /// gathered so far.
  void add(symbol key, const std::string& name, std::optional<evaluation::flat_diagram> diagram,
           const cutset_list* bdd_mcs, const cutset_list* mcub_mcs, double point);
  /// Samples whatever is still gathered.
  void finish();
  /// What is being sampled, for a failure's message: "initiating event 'X'"
  /// or "initiating events 'X' to 'Y'".
  std::string current() const;
  /// Lets go of every sample.
  void give_up();

  const std::vector<sampled_figures>& figures() const { return figures_; }
  const std::vector<double>& total() const { return total_; }
  const std::vector<clipped_event>& clipped() const { return clipped_; }

 private:
  struct pending_ie;
  void sample_pending();
  value_source source_of(symbol s, bool as_ie) const;
  std::uint32_t slot(symbol s, bool as_ie);

  const event_sources& sources_;
  const symbol_table& names_;
  const event_table& bes_;
  const event_table& ies_;
  sample_plan plan_;
  std::size_t ie_count_;
  bool progress_;
  unsigned threads_;
  std::vector<double> total_;
  std::unique_ptr<double[]> results_;  // the samples of a group, kept from group to group
  std::size_t results_size_ = 0;
  std::vector<sampled_figures> figures_;
  std::vector<clipped_event> clipped_;
  std::size_t done_ies_ = 0;

  // The group being gathered.
  std::vector<std::unique_ptr<pending_ie>> pending_;
  std::vector<value_source> group_sources_;
  std::vector<std::pair<symbol, bool>> group_symbols_;  // the events with a slot
  /// Each IE's events, one after the other (see `pending_ie`).
  struct event_use {
    symbol event;
    bool as_ie;
    std::uint32_t slot;
  };
  std::vector<event_use> group_events_;
  /// By source (`event_sources::index`): its slot in the group, UINT32_MAX
  /// for none yet; the sources given a slot, to clear them.
  std::vector<std::uint32_t> drawn_slot_;
  std::vector<std::uint32_t> slotted_sources_;
  /// By symbol, as a BE and as an IE: the event's slot in the group
  /// (UINT32_MAX: none yet) and the last IE that used it, side by side, so
  /// that an event's use is looked up in one place.
  struct symbol_use {
    std::uint32_t slot = UINT32_MAX;
    std::uint64_t user = 0;
  };
  std::vector<symbol_use> be_use_, ie_use_;
  std::uint64_t serial_ = 0;       // the IEs added so far
  std::size_t pending_bytes_ = 0;  // what the group holds
  std::size_t group_budget_ = 0;   // what it may hold
  std::string adding_;             // the IE being added

  std::vector<char> be_counted_, ie_counted_;  // by symbol
};

}  // namespace mcsq::uncertainty
