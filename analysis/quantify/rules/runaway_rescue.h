#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/rules/action.h"

// Runaway rescue: CUDD, from the BE table's order, once the order trial is
// made: a diagram grown `runaway_growth` times or more from one doubling of
// the cut sets built to the next while under `largest_retried` nodes is
// moved, once, to the fewest nodes of the table's and the appearance order,
// in place up to `largest_rescue_shuffle` nodes times variables, else by
// building the head again.
// Why: how well an order fits the head says little of the rest (8,001 cut
// sets: 31,242 against 6,888 nodes after 3,200).

namespace mcsq::quantify::rules {

/// The diagram's size at the last doubling of the cut sets built, and where
/// the next is; none before the trial (SIZE_MAX).
struct growth_watch {
  std::size_t nodes_at_check = 0;
  std::size_t next_check = SIZE_MAX;
};

/// Whether the watch looks at the diagram at the end of a walk that ends at
/// `to` of `n` cut sets.
inline bool growth_check_due(const growth_watch& watch, std::size_t to, std::size_t n) {
  return to < n && to >= watch.next_check;
}

/// Whether a diagram of `nodes` nodes at the check has run away from the
/// `nodes_at_check` of the last.
inline bool ran_away(std::size_t nodes, std::size_t nodes_at_check,
                     const engine::construction_limits& limits) {
  return nodes > limits.runaway_growth * nodes_at_check && nodes < limits.largest_retried;
}

/// The rescue of a diagram of `nodes` nodes over `vars` variables among
/// `candidates`: in place up to `largest_in_place` nodes times variables,
/// else the head built again.
inline action runaway_rescue(std::size_t nodes, std::size_t vars, std::size_t largest_in_place,
                             std::vector<std::vector<std::uint32_t>> candidates) {
  if (nodes * vars > largest_in_place) return {action::weigh_again, std::move(candidates)};
  return {action::change_order, std::move(candidates)};
}

}  // namespace mcsq::quantify::rules
