#include "analysis/partition/split_mcs_standard.h"

#include <cmath>
#include <iostream>
#include <string>

#include "analysis/common/number_text.h"
#include "analysis/common/run_error.h"

namespace mcsq::partition {

std::tuple<per_ie_map, per_ie_map, std::vector<symbol>> split_mcs_standard(
    const event_table& ies, const event_table& bes, const cutset_list& cutsets, double N) {
  std::vector<symbol> be_order;
  be_order.reserve(bes.size());
  for (const auto& entry : bes) be_order.push_back(entry.first);

  if (N == 0.0) return {per_ie_map(), split_by_ie(cutsets, ies), std::move(be_order)};

  if (N < 1.0) std::cout << "Invalid MCS limit\n";
  if (!std::isfinite(N)) {
    throw run_error("the MCS limit " + double_text(N) + " is not a finite number of cut sets");
  }
  N = std::trunc(N);

  // Compared as doubles: a limit beyond every integer type still means "all".
  const std::size_t size = cutsets.size();
  if (static_cast<double>(size) <= N) {
    per_ie_map mcub;
    for (const auto& entry : ies) mcub.insert(entry.first, cutset_list());
    return {split_by_ie(cutsets, ies), std::move(mcub), std::move(be_order)};
  }

  // Here N < size, so it fits a size_t in magnitude. A negative limit -k
  // leaves the last k cut sets to the MCUB (all of them when k >= size).
  std::size_t cut;
  if (N >= 0.0) {
    cut = static_cast<std::size_t>(N);
  } else {
    double k = -N;
    cut = k >= static_cast<double>(size) ? 0 : size - static_cast<std::size_t>(k);
  }
  per_ie_map bdd = split_by_ie(cutsets, 0, cut, ies);
  per_ie_map mcub = split_by_ie(cutsets, cut, size, ies);
  return {std::move(bdd), std::move(mcub), std::move(be_order)};
}

}  // namespace mcsq::partition
