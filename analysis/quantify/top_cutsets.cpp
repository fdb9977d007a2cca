/*
 * Keeps the best entries of a stream in a heap ordered by `ranks_before`, so the front is the
 * worst one kept and the first to give way.
 */
#include "analysis/quantify/top_cutsets.h"

#include <algorithm>
#include <cmath>

namespace mcsq::quantify {

namespace {

/// Whether `a` ranks before `b`: the greater frequency, a number before a
/// NaN, then the earlier position.
bool ranks_before(const ranked_cutset& a, const ranked_cutset& b) {
  if (a.frequency > b.frequency) return true;
  if (a.frequency < b.frequency) return false;
  // A NaN compares false both ways, like a tie; without this test the order would not be the
  // strict weak one the heap functions need.
  const bool a_nan = std::isnan(a.frequency), b_nan = std::isnan(b.frequency);
  if (a_nan != b_nan) return b_nan;
  return a.position < b.position;
}

}  // namespace

void top_cutsets::offer(double frequency, std::size_t position) {
  const ranked_cutset c{frequency, position};
  if (heap_.size() < n_) {
    heap_.push_back(c);
    std::push_heap(heap_.begin(), heap_.end(), ranks_before);
  } else if (n_ > 0 && ranks_before(c, heap_.front())) {
    // The worst entry moves to the back and is overwritten: with n = 2 holding 5 and 3, offering 4
    // drops 3.
    std::pop_heap(heap_.begin(), heap_.end(), ranks_before);
    heap_.back() = c;
    std::push_heap(heap_.begin(), heap_.end(), ranks_before);
  }
}

std::vector<ranked_cutset> top_cutsets::take_ranked() {
  std::sort_heap(heap_.begin(), heap_.end(), ranks_before);
  std::vector<ranked_cutset> ranked;
  ranked.swap(heap_);
  return ranked;
}

}  // namespace mcsq::quantify
