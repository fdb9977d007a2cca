#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

/// The variables in the order in which the cut sets first name them, from
/// the first cut set on; `var_of[s]` is the variable index of symbol s (or
/// `not_a_variable`). Variables the list never names follow in index order.
/// A cut-set generator writes the events of a failure path together, so on
/// a list whose BE table is in no useful order this one is often far better.
inline std::vector<std::uint32_t> appearance_order(const cutset_list& cuts,
                                                   std::span<const std::uint32_t> var_of,
                                                   std::size_t variables) {
  std::vector<std::uint32_t> order;
  order.reserve(variables);
  std::vector<char> placed(variables, 0);
  for (symbol s : cuts.elements()) {
    const std::uint32_t v = var_of[s];
    if (v == not_a_variable || placed[v]) continue;
    placed[v] = 1;
    order.push_back(v);
  }
  for (std::uint32_t v = 0; v < variables; ++v) {
    if (!placed[v]) order.push_back(v);
  }
  return order;
}

}  // namespace mcsq::quantify
