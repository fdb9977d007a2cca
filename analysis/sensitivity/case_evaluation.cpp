#include "analysis/sensitivity/case_evaluation.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "analysis/evaluation/batch_evaluation.h"
#include "analysis/quantify/join_portions.h"

namespace mcsq::sensitivity {

std::vector<double> evaluate_cases(const uncertainty::ie_model& model,
                                   const std::vector<std::vector<slot_setting>>& cases,
                                   const uncertainty::batch_layout& layout) {
  const std::size_t count = cases.size();
  std::vector<double> result(count, 0.0);
  if (!model.has_portion || count == 0) return result;
  // The batch evaluation takes whole blocks of 8 lanes; lanes beyond the
  // last case hold the point values and are not read.
  const std::size_t width = std::max<std::size_t>(8, layout.width / 8 * 8);
  const std::size_t batches = (count + width - 1) / width;
  const unsigned threads =
      static_cast<unsigned>(std::clamp<std::size_t>(layout.threads, 1, batches));
  const std::size_t slots = model.slots.size();

  std::atomic<std::size_t> next{0};
  std::mutex merge;
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
  auto work = [&] {
    try {
      std::vector<double> values(slots * width);
      std::vector<double> rows(model.diagram ? model.diagram->rows * width : 0);
      std::vector<double> frequency(width), mcub(width), scratch(width);
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) break;
        const std::size_t b = next.fetch_add(1);
        if (b >= batches) break;
        const std::size_t first = b * width;
        const std::size_t n = std::min(width, count - first);
        for (std::size_t j = 0; j < slots; ++j) {
          std::fill_n(values.data() + j * width, width, model.slots[j].value);
        }
        std::fill(frequency.begin(), frequency.end(), model.frequency.value);
        for (std::size_t k = 0; k < n; ++k) {
          for (const slot_setting& s : cases[first + k]) {
            (s.slot == ie_frequency ? frequency[k] : values[s.slot * width + k]) = s.value;
          }
        }
        const double* bdd = nullptr;
        if (model.diagram) {
          bdd = evaluation::evaluate_batch(*model.diagram, model.diagram_slot.data(),
                                            values.data(), width, rows.data());
        }
        if (model.has_mcub) {
          uncertainty::mcub_batch(model, values.data(), width, mcub.data(), scratch.data());
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double F = frequency[k];
          const double f1 = bdd ? bdd[k] * F : 0.0;
          const double f2 = model.has_mcub ? mcub[k] * F : 0.0;
          result[first + k] = quantify::join_portions(f1, f2, F);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(merge);
      if (!failure) failure = std::current_exception();
      stop = true;
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (...) {
    // Fewer helpers than asked for: the same work, only slower.
  }
  work();
  for (auto& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace mcsq::sensitivity
