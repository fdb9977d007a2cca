/*
 * Samples one initiating event in batches: it draws a row of values per slot, evaluates the
 * diagram and the cut sets on them, and joins both portions into one frequency per sample. Threads
 * claim batches from an atomic counter and work in buffers of their own. Each draw is taken by
 * sample number and stream, so neither the thread count nor the batch width alters it.
 */
#include "analysis/uncertainty/ie_sampler.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

#include "analysis/quantify/join_portions.h"

namespace mcsq::uncertainty {

namespace {
// Inner loops run in whole blocks of this size, so a width that is no multiple would write past
// the end of a row.
constexpr std::size_t lanes = 8;
}

const double* evaluate_batch(const flat_diagram& diagram, const std::uint32_t* variable_row,
                             const double* values, std::size_t width, double* rows) {
  std::fill(rows, rows + width, 0.0);
  std::fill(rows + width, rows + 2 * width, 1.0);
  for (const flat_diagram::node& n : diagram.nodes) {
    // `variable_row` leads from the diagram's variable to its row in `values`. With q = 0.2, high
    // = 1 and low = 0.5, the node gets 0.2 + 0.8 × 0.5 = 0.6.
    const double* q = values + variable_row[n.variable] * width;
    const double* high = rows + n.high * width;
    const double* low = rows + n.low * width;
    double* out = rows + n.out * width;
    // The evaluation's own expansion, q·high + (1 − q)·low, one lane at a
    // time in blocks the compiler keeps in vector registers.
    for (std::size_t c = 0; c < width; c += lanes) {
      for (std::size_t k = c; k < c + lanes; ++k) {
        double complement = 1.0 - q[k];
        out[k] = q[k] * high[k] + complement * low[k];
      }
    }
  }
  // The result lies inside `rows`, so the next call with the same table overwrites it.
  return rows + diagram.top * width;
}

// Multiplies the complements of the cut sets' products and takes the complement at the end:
// products 0.1 and 0.2 give 1 − 0.9 × 0.8 = 0.28. `mcub_start` must hold at least its leading 0,
// or the row count wraps around; with no cut sets the result is 0.
void mcub_batch(const ie_model& model, const double* values, std::size_t width, double* out,
                double* scratch) {
  std::fill(out, out + width, 1.0);
  const std::size_t rows = model.mcub_start.size() - 1;
  for (std::size_t r = 0; r < rows; ++r) {
    std::fill(scratch, scratch + width, 1.0);
    for (std::uint64_t i = model.mcub_start[r]; i < model.mcub_start[r + 1]; ++i) {
      const double* v = values + model.mcub_items[i] * width;
      for (std::size_t c = 0; c < width; c += lanes) {
        for (std::size_t k = c; k < c + lanes; ++k) scratch[k] *= v[k];
      }
    }
    for (std::size_t c = 0; c < width; c += lanes) {
      for (std::size_t k = c; k < c + lanes; ++k) out[k] *= 1.0 - scratch[k];
    }
  }
  for (std::size_t k = 0; k < width; ++k) out[k] = 1.0 - out[k];
}

namespace {

/// Fills `width` values of `source` from sample `first` on; samples beyond
/// the plan's count are filled but not counted.
void draw_row(const value_source& source, const sample_plan& plan, std::uint64_t first,
              std::size_t width, double* row, std::uint64_t& clipped) {
  if (!source.drawn) {
    std::fill(row, row + width, source.value);
    return;
  }
  for (std::size_t k = 0; k < width; ++k) {
    std::uint64_t s = first + k;
    if (s >= plan.count) {
      // Padding of the last batch repeats the previous value, so the full-width loops read
      // initialised numbers.
      row[k] = row[k > 0 ? k - 1 : 0];
      continue;
    }
    double x = quantile(source.dist, uniform(plan, s, source.stream));
    double kept = x;
    if (std::isnan(x) || x < 0.0) kept = 0.0;
    if (source.probability && x > 1.0) kept = 1.0;
    // Also true for a NaN, which differs from everything, so a NaN turned into 0 counts as
    // clipped.
    if (kept != x) ++clipped;
    row[k] = kept;
  }
}

}  // namespace

std::vector<double> sample_ie(const ie_model& model, const sample_plan& plan,
                              const batch_layout& layout, clip_counts& clipped,
                              const std::function<void(std::uint64_t)>& done) {
  std::vector<double> result(plan.count, 0.0);
  clipped.assign(model.slots.size() + 1, 0);
  // Also keeps `batches` at 1 or more below, as the clamp of the thread count requires.
  if (!model.has_portion || plan.count == 0) {
    if (done) done(plan.count);
    return result;
  }
  // Rounds down to whole blocks, but never below one: 20 becomes 16, 5 becomes 8. With width 16,
  // 100 samples make 7 batches.
  const std::size_t width = std::max<std::size_t>(lanes, layout.width / lanes * lanes);
  const std::uint64_t batches = (plan.count + width - 1) / width;
  const unsigned threads =
      static_cast<unsigned>(std::clamp<std::uint64_t>(layout.threads, 1, batches));

  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> finished{0};
  std::mutex merge;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};

  // Exceptions are caught in here because one that leaves a thread's function ends the process.
  // The first is kept for the caller, and `stop` makes the other workers quit before their next
  // batch.
  auto work = [&](bool reporting) {
    try {
      clip_counts mine(model.slots.size() + 1, 0);
      std::vector<double> values(model.slots.size() * width);
      std::vector<double> rows(model.diagram ? model.diagram->rows * width : 0);
      std::vector<double> frequency(width), mcub(width), scratch(width);
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) break;
        std::uint64_t b = next.fetch_add(1);
        if (b >= batches) break;
        const std::uint64_t first = b * width;
        for (std::size_t j = 0; j < model.slots.size(); ++j) {
          draw_row(model.slots[j], plan, first, width, values.data() + j * width, mine[j]);
        }
        draw_row(model.frequency, plan, first, width, frequency.data(), mine.back());
        const double* bdd = nullptr;
        if (model.diagram) {
          bdd = evaluate_batch(*model.diagram, model.diagram_slot.data(), values.data(), width,
                               rows.data());
        }
        if (model.has_mcub) mcub_batch(model, values.data(), width, mcub.data(), scratch.data());
        // The last batch may be partial: of 100 samples at width 16, the seventh stores only 4.
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(width, plan.count - first));
        for (std::size_t k = 0; k < n; ++k) {
          double F = frequency[k];
          double f1 = bdd ? bdd[k] * F : 0.0;
          double f2 = model.has_mcub ? mcub[k] * F : 0.0;
          // Batches cover separate ranges of `result`, so this write needs no lock.
          result[first + k] = quantify::join_portions(f1, f2, F);
        }
        // `fetch_add` returns the count before the addition, hence the second `n`.
        std::uint64_t so_far = finished.fetch_add(n) + n;
        if (reporting && done) done(so_far);
      }
      // Clip counts are summed once per worker, which keeps the lock out of the sampling loop.
      std::lock_guard<std::mutex> lock(merge);
      for (std::size_t j = 0; j < mine.size(); ++j) clipped[j] += mine[j];
    } catch (...) {
      std::lock_guard<std::mutex> lock(merge);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };

  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work, false);
  } catch (...) {
    // Fewer helpers than asked for: the work is the same, only slower.
  }
  work(true);
  // The helpers use this function's locals by reference, so all must end before it returns or
  // rethrows.
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
  if (done) done(plan.count);
  return result;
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
