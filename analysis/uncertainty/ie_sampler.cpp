#include "analysis/uncertainty/ie_sampler.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "analysis/evaluation/batch_evaluation.h"
#include "analysis/evaluation/widest_vectors.h"
#include "analysis/quantify/join_portions.h"
#include "analysis/uncertainty/value_draws.h"

namespace mcsq::uncertainty {

namespace {

constexpr std::size_t lanes = evaluation::batch_lanes;

/// The MCUB of the cut sets in blocks of `lanes` samples: each block's
/// product stays in registers over all the cut sets. Per sample, the same
/// products in the same order as the point MCUB.
MCSQ_WIDEST_VECTORS
void mcub_rows(const std::uint32_t* items, const std::uint64_t* start, std::size_t cutsets,
               const double* values, std::size_t width, double* __restrict out) {
  for (std::size_t c = 0; c < width; c += lanes) {
    double none[lanes];
    for (std::size_t k = 0; k < lanes; ++k) none[k] = 1.0;
    for (std::size_t r = 0; r < cutsets; ++r) {
      double product[lanes];
      for (std::size_t k = 0; k < lanes; ++k) product[k] = 1.0;
      for (std::uint64_t i = start[r]; i < start[r + 1]; ++i) {
        const double* __restrict v = values + std::size_t{items[i]} * width + c;
        for (std::size_t k = 0; k < lanes; ++k) product[k] *= v[k];
      }
      for (std::size_t k = 0; k < lanes; ++k) none[k] *= 1.0 - product[k];
    }
    for (std::size_t k = 0; k < lanes; ++k) out[c + k] = 1.0 - none[k];
  }
}

/// An IE's MCUB cut sets padded to one length with a row of ones: the
/// inner loop of every cut set then runs the same number of times, which
/// the processor predicts, and its loads of the values stay in flight
/// together instead of being thrown away at each cut set's unforeseen end.
/// A product times 1 is that product: the same doubles as `mcub_rows`.
struct padded_mcub {
  std::vector<std::uint32_t> items;  // cut set r: [r·length, (r + 1)·length)
  std::uint32_t length = 0;          // 0: not padded
};

/// The padding of `ie`'s cut sets with `ones`, the row of ones, where it
/// adds at most as many items as the cut sets have.
padded_mcub padded(const sampling_group::ie& ie, std::uint32_t ones) {
  padded_mcub p;
  if (!ie.has_mcub) return p;
  const std::size_t cutsets = ie.mcub_start.size() - 1;
  std::uint64_t longest = 0;
  for (std::size_t r = 0; r < cutsets; ++r) {
    longest = std::max(longest, ie.mcub_start[r + 1] - ie.mcub_start[r]);
  }
  if (cutsets < 2 || longest * cutsets > 2 * ie.mcub_items.size()) return p;
  p.length = static_cast<std::uint32_t>(longest);
  p.items.assign(cutsets * longest, ones);
  for (std::size_t r = 0; r < cutsets; ++r) {
    std::copy(ie.mcub_items.begin() + static_cast<std::ptrdiff_t>(ie.mcub_start[r]),
              ie.mcub_items.begin() + static_cast<std::ptrdiff_t>(ie.mcub_start[r + 1]),
              p.items.begin() + static_cast<std::ptrdiff_t>(r * longest));
  }
  return p;
}

/// `mcub_rows` on padded cut sets of `length` items each.
MCSQ_WIDEST_VECTORS
void padded_mcub_rows(const std::uint32_t* items, std::size_t cutsets, std::size_t length,
                      const double* values, std::size_t width, double* __restrict out) {
  for (std::size_t c = 0; c < width; c += lanes) {
    double none[lanes];
    for (std::size_t k = 0; k < lanes; ++k) none[k] = 1.0;
    for (std::size_t r = 0; r < cutsets; ++r) {
      double product[lanes];
      for (std::size_t k = 0; k < lanes; ++k) product[k] = 1.0;
      const std::uint32_t* row = items + r * length;
      for (std::size_t i = 0; i < length; ++i) {
        const double* __restrict v = values + std::size_t{row[i]} * width + c;
        for (std::size_t k = 0; k < lanes; ++k) product[k] *= v[k];
      }
      for (std::size_t k = 0; k < lanes; ++k) none[k] *= 1.0 - product[k];
    }
    for (std::size_t k = 0; k < lanes; ++k) out[c + k] = 1.0 - none[k];
  }
}

/// The rows of a table of values (`width` each) that no batch draws: each
/// constant's value, and the row of ones after the sources that the padded
/// cut sets read.
void fill_constants(const sampling_group& group, std::size_t width, double* values) {
  const std::size_t sources = group.sources.size();
  for (std::size_t j = 0; j < sources; ++j) {
    if (!group.sources[j].drawn) std::fill_n(values + j * width, width, group.sources[j].value);
  }
  std::fill_n(values + sources * width, width, 1.0);
}

/// One batch of one IE: its first `n` samples into `out`, added to `total`
/// when given.
MCSQ_WIDEST_VECTORS
void ie_batch(const sampling_group::ie& ie, const padded_mcub& pad,
              const value_source& frequency_source, const double* values, std::size_t width,
              std::size_t n, double* table, double* mcub, double* __restrict out,
              double* __restrict total) {
  const double* bdd = nullptr;
  if (ie.diagram) {
    bdd = evaluation::evaluate_batch(*ie.diagram, ie.diagram_slot.data(), values, width, table);
  }
  if (ie.has_mcub && pad.length > 0) {
    padded_mcub_rows(pad.items.data(), ie.mcub_start.size() - 1, pad.length, values, width, mcub);
  } else if (ie.has_mcub) {
    mcub_rows(ie.mcub_items.data(), ie.mcub_start.data(), ie.mcub_start.size() - 1, values, width,
              mcub);
  }
  // A frequency that is not drawn is its value in every lane: its row is
  // not read, which keeps the table in the caches smaller.
  const double* frequency = values + std::size_t{ie.frequency_slot} * width;
  const bool constant = !frequency_source.drawn;
  for (std::size_t k = 0; k < n; ++k) {
    const double F = constant ? frequency_source.value : frequency[k];
    const double f1 = bdd ? bdd[k] * F : 0.0;
    const double f2 = ie.has_mcub ? mcub[k] * F : 0.0;
    out[k] = quantify::join_portions(f1, f2, F);
  }
  if (total != nullptr) {
    for (std::size_t k = 0; k < n; ++k) total[k] += out[k];
  }
}

/// Fills `width` values of `source` (drawn) from sample `first` on; samples
/// beyond the plan's count are filled but not counted. A constant's row is
/// filled once, when the thread's table is made.
void draw_row(const value_source& source, const sample_plan& plan, std::uint64_t first,
              std::size_t width, double* row, std::uint64_t& clipped) {
  const std::size_t n =
      first >= plan.count
          ? 0
          : static_cast<std::size_t>(std::min<std::uint64_t>(width, plan.count - first));
  draw_values(source, plan, first, n, row);
  for (std::size_t k = 0; k < n; ++k) {
    const double x = row[k];
    double kept = x;
    if (std::isnan(x) || x < 0.0) kept = 0.0;
    if (source.probability && x > 1.0) kept = 1.0;
    if (kept != x) ++clipped;
    row[k] = kept;
  }
  for (std::size_t k = n; k < width; ++k) row[k] = n > 0 ? row[n - 1] : source.value;
}

/// Runs `work(reporting)` on `threads` threads, the calling thread one of
/// them (the one reporting); the first failure stops the others and is
/// thrown here once all are done. Fewer threads than asked for, when the
/// system gives no more, do the same work.
template <class Work>
void on_threads(unsigned threads, std::atomic<bool>& stop, const Work& work) {
  std::mutex failed;
  std::exception_ptr failure;
  auto guarded = [&](bool reporting) {
    try {
      work(reporting);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failed);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(guarded, false);
  } catch (...) {
    // Fewer helpers than asked for: the work is the same, only slower.
  }
  guarded(true);
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
}

/// Adds every IE's samples to `total` (when given) in the order of the IEs,
/// sample by sample, the samples parted among the threads.
void sum_in_order(const sampling_group& group, const sample_plan& plan, const double* results,
                  double* total, unsigned threads) {
  if (total == nullptr) return;
  const std::uint64_t work = plan.count * group.ies.size();
  const std::uint64_t parts = std::clamp<std::uint64_t>(work >> 20, 1, threads);
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> stop{false};
  on_threads(static_cast<unsigned>(parts), stop, [&](bool) {
    for (std::uint64_t p; (p = next.fetch_add(1)) < parts;) {
      const std::uint64_t from = plan.count * p / parts, to = plan.count * (p + 1) / parts;
      for (std::size_t i = 0; i < group.ies.size(); ++i) {
        if (!group.ies[i].has_portion) continue;
        const double* r = results + i * plan.count;
        for (std::uint64_t s = from; s < to; ++s) total[s] += r[s];
      }
    }
  });
}

}  // namespace

void mcub_batch(const ie_model& model, const double* values, std::size_t width, double* out,
                double* scratch) {
  (void)scratch;
  // As the sampling forms it: the cut sets padded with a row of ones after
  // the slots' where that pays.
  sampling_group::ie ie;
  ie.has_mcub = model.has_mcub;
  ie.mcub_items = model.mcub_items;
  ie.mcub_start = model.mcub_start;
  const auto ones = static_cast<std::uint32_t>(model.slots.size());
  const padded_mcub pad = padded(ie, ones);
  if (pad.length == 0) {
    mcub_rows(model.mcub_items.data(), model.mcub_start.data(), model.mcub_start.size() - 1, values,
              width, out);
    return;
  }
  std::vector<double> with_ones(values, values + std::size_t{ones} * width);
  with_ones.resize(with_ones.size() + width, 1.0);
  padded_mcub_rows(pad.items.data(), model.mcub_start.size() - 1, pad.length, with_ones.data(),
                   width, out);
}

namespace {

/// Beyond this many bytes a row of every source for the narrowest batch no
/// longer fits a core's own cache: then the threads share one table of the
/// values instead of each drawing its own (`sample_shared`).
constexpr std::size_t own_table_most = std::size_t{1} << 20;

/// The drawn rows of the shared table are kept within this many bytes, in
/// the processor's shared cache.
constexpr std::size_t shared_table_most = std::size_t{16} << 20;

/// The width of a shared table's batch: as wide as keeps its drawn rows in
/// the shared cache, for fewer steps, but taking no more memory than the
/// threads' own tables of `layout` would (the table of values once, each
/// thread's table of rows), and no wider than the samples.
std::size_t shared_width(const batch_layout& layout, std::size_t rows, std::size_t sources,
                         std::size_t drawn, std::uint64_t samples) {
  const double own = static_cast<double>(layout.threads) * static_cast<double>(layout.width) *
                     static_cast<double>(rows + sources + 8);
  const double per_sample = static_cast<double>(layout.threads) * static_cast<double>(rows + 8) +
                            static_cast<double>(sources);
  const double cached = static_cast<double>(shared_table_most / (drawn * sizeof(double)));
  const double widest = std::min({own / per_sample, cached, 256.0,
                                  static_cast<double>((samples + lanes - 1) / lanes * lanes)});
  return std::max(lanes, static_cast<std::size_t>(widest) / lanes * lanes);
}

/// The group's batches one after the other, each in two steps that every
/// thread takes part in: the sources are drawn into one table (each source
/// by one thread), then the IEs are evaluated from it (each IE by one
/// thread). Many small IEs over many events read one table in the shared
/// cache instead of one table a thread in the memory, and every event is
/// still drawn once per batch.
void sample_shared(const sampling_group& group, const std::vector<padded_mcub>& pads,
                   const sample_plan& plan, std::size_t width, unsigned threads, std::size_t rows,
                   double* results, clip_counts& clipped,
                   const std::function<void(std::uint64_t)>& done) {
  const std::size_t sources = group.sources.size();
  const std::size_t ies = group.ies.size();
  const std::uint64_t batches = (plan.count + width - 1) / width;
  constexpr std::size_t source_block = 64, ie_block = 16;
  const std::size_t source_blocks = (sources + source_block - 1) / source_block;
  const std::size_t ie_blocks = (ies + ie_block - 1) / ie_block;
  // No more threads than a step has blocks of IEs.
  threads = static_cast<unsigned>(std::clamp<std::size_t>(ie_blocks, 1, threads));

  // Every buffer is made before any thread starts: a thread that waits at
  // the barrier never fails.
  std::vector<double> values((sources + 1) * width);
  fill_constants(group, width, values.data());
  struct own {
    clip_counts clipped;
    std::vector<double> table, mcub;
  };
  std::vector<own> mine(threads);
  for (own& m : mine) {
    m.clipped.assign(sources, 0);
    m.table.resize(rows * width);
    m.mcub.resize(width);
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failed;
  std::exception_ptr failure;
  std::barrier step(static_cast<std::ptrdiff_t>(threads), [&]() noexcept { next = 0; });
  auto work = [&](unsigned t) {
    own& m = mine[t];
    for (std::uint64_t b = 0; b < batches; ++b) {
      const std::uint64_t first = b * width;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(width, plan.count - first));
      auto guarded = [&](const auto& part) {
        if (stop.load(std::memory_order_relaxed)) return;
        try {
          part();
        } catch (...) {
          std::lock_guard<std::mutex> lock(failed);
          if (!failure) failure = std::current_exception();
          stop = true;
        }
      };
      guarded([&] {
        for (std::size_t k; (k = next.fetch_add(1)) < source_blocks;) {
          const std::size_t to = std::min(sources, (k + 1) * source_block);
          for (std::size_t j = k * source_block; j < to; ++j) {
            if (group.sources[j].drawn) {
              draw_row(group.sources[j], plan, first, width, values.data() + j * width,
                       m.clipped[j]);
            }
          }
        }
      });
      step.arrive_and_wait();
      guarded([&] {
        for (std::size_t k; (k = next.fetch_add(1)) < ie_blocks;) {
          const std::size_t to = std::min(ies, (k + 1) * ie_block);
          for (std::size_t i = k * ie_block; i < to; ++i) {
            if (group.ies[i].has_portion) {
              ie_batch(group.ies[i], pads[i], group.sources[group.ies[i].frequency_slot],
                       values.data(), width, n, m.table.data(), m.mcub.data(),
                       results + i * plan.count + first, nullptr);
            }
          }
        }
      });
      step.arrive_and_wait();
      if (t == 0 && done) guarded([&] { done((first + n) * ies); });
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work, t);
    } catch (...) {
      // A thread the system does not give: its share of every step goes to
      // the others, the work is the same.
      step.arrive_and_drop();
    }
  }
  work(0);
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
  for (const own& m : mine) {
    for (std::size_t j = 0; j < sources; ++j) clipped[j] += m.clipped[j];
  }
}

}  // namespace

void sample_group(const sampling_group& group, const sample_plan& plan, const batch_layout& layout,
                  double* results, clip_counts& clipped,
                  const std::function<void(std::uint64_t)>& done, double* total) {
  // An IE without a portion is 0 in every sample; the others' samples are
  // each written once below.
  for (std::size_t i = 0; i < group.ies.size(); ++i) {
    if (!group.ies[i].has_portion) std::fill_n(results + i * plan.count, plan.count, 0.0);
  }
  clipped.assign(group.sources.size(), 0);
  bool any = false;
  std::size_t rows = 2;
  for (const auto& ie : group.ies) {
    any = any || ie.has_portion;
    if (ie.diagram) rows = std::max<std::size_t>(rows, ie.diagram->rows);
  }
  if (!any || plan.count == 0) {
    if (done) done(plan.count * group.ies.size());
    return;
  }
  const std::size_t width = std::max<std::size_t>(lanes, layout.width / lanes * lanes);
  const std::uint64_t batches = (plan.count + width - 1) / width;
  const std::size_t sources = group.sources.size();
  const std::size_t ies = group.ies.size();
  // The paddings, in blocks of IEs over the threads where there are many.
  std::vector<padded_mcub> pads(ies);
  {
    constexpr std::size_t pad_block = 1024;
    const std::size_t blocks = (ies + pad_block - 1) / pad_block;
    std::atomic<std::size_t> next_block{0};
    std::atomic<bool> stop{false};
    on_threads(static_cast<unsigned>(std::clamp<std::size_t>(blocks / 4, 1, layout.threads)), stop,
               [&](bool) {
                 for (std::size_t k; !stop.load(std::memory_order_relaxed) &&
                                     (k = next_block.fetch_add(1)) < blocks;) {
                   for (std::size_t i = k * pad_block; i < std::min(ies, (k + 1) * pad_block);
                        ++i) {
                     if (group.ies[i].has_portion) {
                       pads[i] = padded(group.ies[i], static_cast<std::uint32_t>(sources));
                     }
                   }
                 }
               });
  }

  std::size_t drawn = 0;
  for (const value_source& v : group.sources) drawn += v.drawn;
  if (layout.threads > 1 && ies > 1 && drawn * lanes * sizeof(double) > own_table_most) {
    sample_shared(group, pads, plan, shared_width(layout, rows, sources, drawn, plan.count),
                  layout.threads, rows, results, clipped, done);
    sum_in_order(group, plan, results, total, layout.threads);
    if (done) done(plan.count * ies);
    return;
  }

  // Fewer batches than threads: each batch's IEs are parted into chunks as
  // well, each chunk drawing the sources it reads; a source's clips are
  // counted by the first chunk that reads it.
  std::size_t chunks = 1;
  if (batches < layout.threads) {
    chunks = static_cast<std::size_t>(
        std::min<std::uint64_t>(ies, (2 * std::uint64_t{layout.threads} + batches - 1) / batches));
  }
  std::vector<std::size_t> chunk_start(chunks + 1);
  for (std::size_t c = 0; c <= chunks; ++c) chunk_start[c] = ies * c / chunks;
  std::vector<std::vector<std::uint32_t>> chunk_sources;
  std::vector<std::vector<char>> chunk_counts;
  if (chunks > 1) {
    std::vector<std::size_t> seen(sources, SIZE_MAX);
    std::vector<char> counted(sources, 0);
    chunk_sources.resize(chunks);
    chunk_counts.resize(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
      auto read = [&](std::uint32_t j) {
        if (seen[j] == c) return;
        seen[j] = c;
        chunk_sources[c].push_back(j);
        chunk_counts[c].push_back(counted[j] ? 0 : 1);
        counted[j] = 1;
      };
      for (std::size_t i = chunk_start[c]; i < chunk_start[c + 1]; ++i) {
        const sampling_group::ie& ie = group.ies[i];
        if (!ie.has_portion) continue;
        for (std::uint32_t j : ie.diagram_slot) read(j);
        for (std::uint32_t j : ie.mcub_items) read(j);
        read(ie.frequency_slot);
      }
    }
  }
  const std::uint64_t units = batches * chunks;
  const unsigned threads =
      static_cast<unsigned>(std::clamp<std::uint64_t>(layout.threads, 1, units));
  // With chunks, the total is summed once every sample is known, in the
  // IEs' order all the same.
  double* const in_batch_total = chunks == 1 ? total : nullptr;

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> finished{0};
  std::atomic<bool> stop{false};
  std::mutex merge;
  on_threads(threads, stop, [&](bool reporting) {
    clip_counts mine(sources, 0);
    std::vector<double> values((sources + 1) * width);
    fill_constants(group, width, values.data());
    std::vector<double> table(rows * width);
    std::vector<double> mcub(width);
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) break;
      const std::uint64_t u = next.fetch_add(1);
      if (u >= units) break;
      const std::uint64_t b = u / chunks;
      const std::size_t c = static_cast<std::size_t>(u % chunks);
      const std::uint64_t first = b * width;
      if (chunks == 1) {
        for (std::size_t j = 0; j < sources; ++j) {
          if (group.sources[j].drawn) {
            draw_row(group.sources[j], plan, first, width, values.data() + j * width, mine[j]);
          }
        }
      } else {
        std::uint64_t not_counted = 0;
        for (std::size_t k = 0; k < chunk_sources[c].size(); ++k) {
          const std::uint32_t j = chunk_sources[c][k];
          if (!group.sources[j].drawn) continue;
          draw_row(group.sources[j], plan, first, width, values.data() + std::size_t{j} * width,
                   chunk_counts[c][k] ? mine[j] : not_counted);
        }
      }
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(width, plan.count - first));
      for (std::size_t i = chunk_start[c]; i < chunk_start[c + 1]; ++i) {
        if (group.ies[i].has_portion) {
          ie_batch(group.ies[i], pads[i], group.sources[group.ies[i].frequency_slot], values.data(),
                   width, n, table.data(), mcub.data(), results + i * plan.count + first,
                   in_batch_total != nullptr ? in_batch_total + first : nullptr);
        }
      }
      const std::uint64_t so_far = finished.fetch_add(n * (chunk_start[c + 1] - chunk_start[c])) +
                                   n * (chunk_start[c + 1] - chunk_start[c]);
      if (reporting && done) done(so_far);
    }
    std::lock_guard<std::mutex> lock(merge);
    for (std::size_t j = 0; j < sources; ++j) clipped[j] += mine[j];
  });
  if (in_batch_total == nullptr) sum_in_order(group, plan, results, total, layout.threads);
  if (done) done(plan.count * ies);
}

void sample_group(const sampling_group& group, const sample_plan& plan, const batch_layout& layout,
                  std::vector<std::vector<double>>& results, clip_counts& clipped,
                  const std::function<void(std::uint64_t)>& done, double* total) {
  std::vector<double> flat(group.ies.size() * plan.count);
  sample_group(group, plan, layout, flat.data(), clipped, done, total);
  results.resize(group.ies.size());
  for (std::size_t i = 0; i < group.ies.size(); ++i) {
    results[i].assign(flat.begin() + static_cast<std::ptrdiff_t>(i * plan.count),
                      flat.begin() + static_cast<std::ptrdiff_t>((i + 1) * plan.count));
  }
}

std::vector<double> sample_ie(const ie_model& model, const sample_plan& plan,
                              const batch_layout& layout, clip_counts& clipped,
                              const std::function<void(std::uint64_t)>& done) {
  sampling_group group;
  group.sources = model.slots;
  group.sources.push_back(model.frequency);
  sampling_group::ie& ie = group.ies.emplace_back();
  ie.diagram = model.diagram;
  ie.diagram_slot = model.diagram_slot;
  ie.has_mcub = model.has_mcub;
  ie.mcub_items = model.mcub_items;
  ie.mcub_start = model.mcub_start;
  ie.frequency_slot = static_cast<std::uint32_t>(model.slots.size());
  ie.has_portion = model.has_portion;
  std::vector<double> results(plan.count);
  sample_group(group, plan, layout, results.data(), clipped, done);
  return results;
}

namespace {
// Returns 0 for "not pinned": when the variable is unset, has trailing characters as in "8x", or
// lies outside 1 to 4096.
unsigned pinned_threads() {
  if (const char* pinned = std::getenv("MCSQ_SAMPLING_THREADS")) {
    char* end = nullptr;
    unsigned long n = std::strtoul(pinned, &end, 10);
    if (end != pinned && *end == '\0' && n > 0 && n <= 4096) return static_cast<unsigned>(n);
  }
  return 0;
}
}  // namespace

bool sampling_threads_pinned() {
  return pinned_threads() != 0;
}

unsigned sampling_threads() {
  if (unsigned n = pinned_threads()) return n;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return 1;
}

}  // namespace mcsq::uncertainty
