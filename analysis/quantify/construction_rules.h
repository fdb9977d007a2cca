#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "analysis/engine/construction_limits.h"

// The rules by which a cut-set list is built into its BDD that are more than
// a constant; the constants themselves are the engine's `construction_limits`.

namespace mcsq::quantify {

using engine::construction_limits;

/// Live nodes up to which the walk of the whole list from FALSE goes on, for
/// a list over `variables` variables.
constexpr std::size_t one_pass_limit_for(const engine::construction_limits& limits,
                                         std::size_t variables) {
  return std::max(limits.one_pass_nodes, variables * limits.one_pass_nodes_per_variable);
}

/// Whether a sifting of the fallback engine may still pay for itself, with
/// `blocks_left` blocks of the list to come and the diagram grown
/// `growth_per_block` times a block since the last sifting, over `variables`
/// variables: whether the blocks to come, each walking a diagram grown on at
/// that rate, cost `sifting_blocks_per_variable` blocks per variable or more.
/// Where the sifting is known to take off only the part `gain` of the
/// diagram, only that part of the walks counts.
inline bool sifting_may_pay(const engine::construction_limits& limits, double growth_per_block,
                            std::size_t blocks_left, std::size_t variables, double gain = 1.0) {
  if (!(gain > 0.0)) return false;
  const double needed = limits.sifting_blocks_per_variable * static_cast<double>(variables);
  const double growth = std::max(1.0, growth_per_block);
  double saved = 0.0, size = 1.0;
  for (std::size_t k = 0; k < blocks_left && saved < needed; ++k) {
    size *= growth;
    saved += gain * size;
  }
  return saved >= needed;
}

/// Whether the fallback engine's first sifting, made while fewer blocks are
/// to come than there are variables, pays for itself; one that does not is
/// undone, and the siftings stop. One that took the diagram from
/// `sifted_from` live nodes to `sifted_to` pays where it took off half of
/// them or more; else where the part it took off, over the `blocks_left`
/// blocks to come, pays as `sifting_may_pay` counts it, the diagram growing
/// on at its rate per block since the first observation point
/// (`first_nodes` live nodes there, `blocks_since_first` blocks before; a
/// steady diagram where the sifting was made there). A sifting that takes
/// off a third of a steady diagram leaves an order fitted to the head of the
/// list, which costs more over the rest than it saves (three times the
/// time, measured); on a diagram that keeps growing, the part taken off
/// pays.
inline bool first_sifting_pays(const engine::construction_limits& limits, std::size_t sifted_from,
                               std::size_t sifted_to, std::size_t first_nodes,
                               double blocks_since_first, std::size_t blocks_left,
                               std::size_t variables) {
  if (2 * sifted_to <= sifted_from) return true;
  const double from = static_cast<double>(sifted_from);
  const double gain = 1.0 - static_cast<double>(sifted_to) / from;
  const double per_block = blocks_since_first > 0 && first_nodes > 0
                               ? std::pow(from / static_cast<double>(first_nodes),
                                          1.0 / blocks_since_first)
                               : 1.0;
  return sifting_may_pay(limits, per_block, blocks_left, variables, gain);
}

}  // namespace mcsq::quantify
