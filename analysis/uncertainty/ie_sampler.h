#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/evaluation/flat_diagram.h"
#include "analysis/uncertainty/distribution.h"
#include "analysis/uncertainty/sample_stream.h"

namespace mcsq::uncertainty {

/// Where a value of one sample comes from: a constant (the event's point
/// value), or a draw of `dist` from `stream`, clipped to [0, 1] for a
/// probability and to [0, ∞) for a frequency.
struct value_source {
  bool drawn = false;
  double value = 0.0;
  distribution dist;
  std::uint64_t stream = 0;
  bool probability = true;
};

/// One initiating event's sampling: the diagram of its BDD portion, the cut
/// sets of its MCUB portion and its frequency, each value by its source. The
/// events are numbered by the IE's own slots: `diagram_slot[v]` is the slot
/// of the diagram's variable v, the MCUB cut sets list slots.
struct ie_model {
  const evaluation::flat_diagram* diagram = nullptr;  // null: no BDD portion
  std::vector<std::uint32_t> diagram_slot;
  bool has_mcub = false;
  std::vector<std::uint32_t> mcub_items;
  std::vector<std::uint64_t> mcub_start{0};  // cut set r: items [start[r], start[r+1])
  std::vector<value_source> slots;
  value_source frequency;
  bool has_portion = false;  // false: every sample is 0, as the point run
};

/// Several initiating events sampled together: each event's values are drawn
/// once per batch of samples and read by every IE of the group that uses it.
/// An IE's fields are those of `ie_model`, its slots rows of `sources`, its
/// frequency the row `frequency_slot`.
struct sampling_group {
  struct ie {
    const evaluation::flat_diagram* diagram = nullptr;
    std::vector<std::uint32_t> diagram_slot;
    bool has_mcub = false;
    std::vector<std::uint32_t> mcub_items;
    std::vector<std::uint64_t> mcub_start{0};
    std::uint32_t frequency_slot = 0;
    bool has_portion = false;
  };
  std::vector<value_source> sources;
  std::vector<ie> ies;
};

/// How the work is spread: `threads` workers (at least 1) each take `width`
/// samples at a time (a multiple of 8).
struct batch_layout {
  unsigned threads = 1;
  std::size_t width = 8;
};

/// Per slot, how many draws were clipped; for `sample_ie` the last entry
/// counts the IE's frequency.
using clip_counts = std::vector<std::uint64_t>;

/// The IE's frequency in every sample of `plan`: f1 = F × P(diagram) and
/// f2 = F × MCUB of the cut sets, with the sampled values, joined exactly as
/// the run joins them. A sample whose values are all point values gives the
/// point run's double. The result does not depend on the layout.
/// `done(n)` is called on the calling thread now and then with the number
/// of samples finished so far.
std::vector<double> sample_ie(const ie_model& model, const sample_plan& plan,
                              const batch_layout& layout, clip_counts& clipped,
                              const std::function<void(std::uint64_t)>& done = {});

/// Every IE of `group` in every sample of `plan`, as `sample_ie` makes them:
/// `results[i]` (resized to the count) for IE i, `clipped[r]` the clipped
/// draws of source r. The batches of samples are spread over the layout's
/// threads, each batch drawn once for all IEs; `done(n)` as above, with the
/// samples finished of every IE. Each IE's samples are added to `total`
/// (when given, `plan.count` values) in the order of the IEs, sample by
/// sample, so the sums do not depend on the threads.
void sample_group(const sampling_group& group, const sample_plan& plan, const batch_layout& layout,
                  std::vector<std::vector<double>>& results, clip_counts& clipped,
                  const std::function<void(std::uint64_t)>& done = {}, double* total = nullptr);
/// The same into `results`, `plan.count` samples for each IE in turn (IE i
/// from `results + i·plan.count` on), every one of them written.
void sample_group(const sampling_group& group, const sample_plan& plan, const batch_layout& layout,
                  double* results, clip_counts& clipped,
                  const std::function<void(std::uint64_t)>& done = {}, double* total = nullptr);

/// The MCUB of the cut sets for `width` samples at once into `out`, as the
/// sampling forms it (its `values` hold `model.slots.size()` rows);
/// `scratch` holds `width` doubles.
void mcub_batch(const ie_model& model, const double* values, std::size_t width, double* out,
                double* scratch);

/// The number of CPUs the process may run on (sched_getaffinity), or the
/// value of the environment variable MCSQ_SAMPLING_THREADS when it is set to a
/// positive number (the tests pin the count with it).
unsigned sampling_threads();
/// Whether MCSQ_SAMPLING_THREADS pins the count: then even a small sampling
/// takes that many threads (as many as it has batches).
bool sampling_threads_pinned();

}  // namespace mcsq::uncertainty
