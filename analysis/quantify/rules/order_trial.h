#pragma once

#include <cstddef>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/rules/action.h"

// Order trial: CUDD, from the BE table's order, at the end of the walk that
// reaches `order_trial` cut sets: the appearance order where it holds the
// head in fewer nodes, changed in place up to `largest_retried` nodes, else
// by building the head again. Left out where the start was computed from
// the list's own events, which weighed the table's and the appearance order
// already.
// Why: a tool may write its BE table in no useful order; the cut sets name
// the events of a failure path together.

namespace mcsq::quantify::rules {

/// Whether the trial is due at the end of the walk [from, to) of a list of
/// `n` cut sets.
inline bool order_trial_due(bool trial_done, std::size_t from, std::size_t to, std::size_t n,
                            const engine::construction_limits& limits) {
  return !trial_done && from < limits.order_trial && to >= limits.order_trial && to < n;
}

/// The trial on a diagram of `nodes` nodes among `candidates`: in place up
/// to `largest_in_place` nodes, else the head built again.
inline action order_trial(std::size_t nodes, std::size_t largest_in_place,
                          std::vector<std::vector<std::uint32_t>> candidates) {
  if (nodes <= largest_in_place) return {action::change_order, std::move(candidates)};
  return {action::weigh_again, std::move(candidates)};
}

}  // namespace mcsq::quantify::rules
