#include "analysis/partition/split_by_ie.h"

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/common/run_error.h"
#include "analysis/partition/strip_ie.h"

namespace mcsq::partition {

per_ie_map split_by_ie(const cutset_list& cutset_list, const event_table& ies) {
  return split_by_ie(cutset_list, 0, cutset_list.size(), ies);
}

per_ie_map split_by_ie(const cutset_list& cutsets, std::size_t first, std::size_t last,
                       const event_table& ies) {
  // Two passes: the first finds every row's IE and sizes each IE's list, so
  // that the second writes the lists in place without ever moving them (a
  // model of millions of cut sets would otherwise copy them on every growth).
  per_ie_map result;
  std::vector<std::uint32_t> group(last - first);
  std::vector<std::size_t> rows, elements;
  for (std::size_t i = first; i < last; ++i) {
    auto row = cutsets[i];
    symbol key = row_ie(row, ies);
    if (key == no_symbol) {
      throw run_error("cut set " + std::to_string(i + 1) +
                      " of the cut-set list (counted from 1) names no initiating event");
    }
    std::size_t p = result.position(key);
    if (p == per_ie_map::npos) {
      p = result.size();
      result.insert(key, cutset_list());
      rows.push_back(0);
      elements.push_back(0);
    }
    group[i - first] = static_cast<std::uint32_t>(p);
    ++rows[p];
    elements[p] += row.size();  // an upper bound: IE names are dropped
  }
  for (std::size_t p = 0; p < result.size(); ++p) {
    result.at_position(p).second.reserve(rows[p], elements[p] - rows[p]);
  }
  for (std::size_t i = first; i < last; ++i) {
    strip_ie(cutsets[i], ies, result.at_position(group[i - first]).second);
  }
  return result;
}

}  // namespace mcsq::partition
