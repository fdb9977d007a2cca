#pragma once

#include <cmath>
#include <cstddef>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/rules/action.h"
#include "analysis/quantify/rules/sifting_at_growth.h"

// First sifting pays: the fallback engine's first sifting at an observation
// point, made while fewer blocks are to come than there are variables, that
// leaves more than half the diagram is undone, and the siftings stop,
// unless the part it took off pays over the blocks to come as the diagram
// grows (`sifting_blocks_per_variable`).
// Why: a sifting that takes off less than half is fitted to the head of the
// list, and the blocks to come, which name other events, grow more in it than
// they would have in the order before.

namespace mcsq::quantify {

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

namespace rules {

/// After a sifting at the observation point at `to` that took the diagram
/// from `sifted_from` nodes to `sifted_to`, with `blocks_left` blocks to
/// come over `vars` variables: undo it where it is the first and does not
/// pay (`blocks_since_first` blocks after the first observation point).
inline action first_sifting(const siftings& s, std::size_t sifted_from, std::size_t sifted_to,
                            double blocks_since_first, std::size_t blocks_left, std::size_t vars,
                            const engine::construction_limits& limits) {
  if (!s.once && blocks_left < vars &&
      !first_sifting_pays(limits, sifted_from, sifted_to, s.first_observed_nodes,
                          blocks_since_first, blocks_left, vars)) {
    return {action::undo_sifting};
  }
  return {};
}

}  // namespace rules

}  // namespace mcsq::quantify
