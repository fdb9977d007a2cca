#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/quantify/rules/action.h"

// Head built again: where the order trial weighs
// orders for a diagram too large to change in place, the head is built
// again from FALSE in each (`order_rebuild`); a build that passes
// `runaway_growth` times the nodes of the best so far is given up.
// Why: CUDD's change of order cannot be stopped and may pass through
// diagrams many times its size; a walk counts its work and stops when told.

namespace mcsq::quantify::rules {

/// Asked as the walk reaches the ends of rows, with `live` nodes: a build of
/// the head past `give_up_above` (`order_rebuild::give_up_above`) is a loser.
inline bool head_outgrown(std::size_t live, std::size_t give_up_above) {
  return live > give_up_above;
}

/// The order the head is built in next, from `next` of the comparison under
/// way; go on once it is built in the order chosen.
inline action head_built_again(std::optional<std::vector<std::uint32_t>> next) {
  if (!next) return {};
  return {action::build_again, {std::move(*next)}};
}

}  // namespace mcsq::quantify::rules
