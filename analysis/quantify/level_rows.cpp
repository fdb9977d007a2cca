/*
 * Turns a stretch of cut sets into sorted rows of levels. The rows are first gathered in list
 * order into one flat array with their boundaries beside it, then an index of them is sorted, and
 * the result is copied out in that order. A fault ends the gathering, but the rows completed
 * before it are still sorted and returned.
 */
#include "analysis/quantify/level_rows.h"

#include <algorithm>
#include <numeric>

namespace mcsq::quantify {

level_rows sort_by_level(const cutset_list& cuts, std::size_t from, std::size_t to,
                         std::span<const std::uint32_t> var_of,
                         std::span<const std::uint32_t> level_of, cutset_fault& fault) {
  // The loop below runs only while there is no fault, so one left by an earlier call must be
  // cleared.
  fault = {};
  // The rows in list order first, each sorted on its own.
  std::vector<std::uint32_t> levels;
  std::vector<std::uint64_t> start{0};
  // Average row length times the number of rows, a hint only; the max avoids dividing by zero for
  // an empty list.
  levels.reserve(cuts.elements().size() / std::max<std::size_t>(cuts.size(), 1) * (to - from));
  start.reserve(to - from + 1);
  for (std::size_t i = from; i < to && !fault; ++i) {
    auto row = cuts[i];
    if (row.empty()) {
      fault = {cutset_fault::kind::empty, i, no_symbol};
      break;
    }
    const std::size_t begin = levels.size();
    for (symbol s : row) {
      std::uint32_t v = var_of[s];
      if (v == not_a_variable) {
        // Drops the levels of the unfinished row, so that the array ends with the last complete
        // one.
        levels.resize(begin);
        fault = {cutset_fault::kind::unknown_event, i, s};
        break;
      }
      levels.push_back(level_of[v]);
    }
    if (fault) break;
    auto first = levels.begin() + static_cast<std::ptrdiff_t>(begin);
    // unique removes adjacent repeats only, hence the sort first: levels 5, 2, 5 become 2, 5.
    std::sort(first, levels.end());
    levels.erase(std::unique(first, levels.end()), levels.end());
    start.push_back(levels.size());
  }

  // Then the rows in lexicographic order, copied into place so that the walk
  // reads them in sequence.
  const std::size_t rows = start.size() - 1;
  std::vector<std::uint32_t> order(rows);
  std::iota(order.begin(), order.end(), 0u);
  auto row_of = [&](std::uint32_t r) {
    return std::span<const std::uint32_t>(levels.data() + start[r],
                                          static_cast<std::size_t>(start[r + 1] - start[r]));
  };
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    auto x = row_of(a), y = row_of(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
  });

  level_rows sorted;
  sorted.levels_.reserve(levels.size());
  sorted.start_.reserve(rows + 1);
  for (std::uint32_t r : order) {
    auto x = row_of(r);
    sorted.levels_.insert(sorted.levels_.end(), x.begin(), x.end());
    // start_ already begins with 0, so only the end of each row is added.
    sorted.start_.push_back(sorted.levels_.size());
  }
  return sorted;
}

}  // namespace mcsq::quantify
