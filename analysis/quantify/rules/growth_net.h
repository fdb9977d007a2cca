#pragma once

#include <algorithm>
#include <cstddef>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/rules/action.h"

// Sifting on growth at every size: CUDD, walks into the diagram from the BE
// table's or the computed start. A diagram that grows `runaway_growth` times
// or more over one walk, past `net_floor_nodes`, is sifted at once (not at
// the engine's threshold), unless another rule acted on that walk; a walk
// whose live nodes pass that growth before its end is given up, the diagram
// in hand sifted and the walk made again half as long (one cut set at least,
// which is never given up); the walks then double again, a walk from the
// head ending where the schedule's first walk ends.
// Why: a list of a hundred cut sets was one walk, its start order its only
// way out; 20 pairs after two long cut sets of their events, in the order
// of least span: a million nodes after 20 cut sets, against a chain in an
// order sifting finds at once.

namespace mcsq::quantify::rules {

/// The walk length the net allows next (0: any), and whether it watched the
/// last walk and the live nodes at its start.
struct growth_net {
  std::size_t walk = 0;
  bool watched = false;
  std::size_t nodes_at_start = 0;
};

/// The end of the walk from `from` that the schedule ends at `to`: no
/// longer than the net allows, the schedule's first walk ending where it
/// does.
inline std::size_t net_walk_end(const growth_net& net, std::size_t from, std::size_t to,
                                const engine::construction_limits& limits) {
  if (net.walk == 0) return to;
  std::size_t end = std::min(to, from + net.walk);
  if (from < limits.first_walk) end = std::min(end, limits.first_walk);
  return end;
}

/// The live nodes past which the walk from `from` to `to` that started with
/// `nodes_at_start` is given up: none for a walk of one cut set.
inline std::size_t net_walk_cap(std::size_t nodes_at_start, std::size_t from, std::size_t to,
                                const engine::construction_limits& limits) {
  if (to - from <= 1) return SIZE_MAX;
  return std::max(limits.net_floor_nodes, limits.runaway_growth * nodes_at_start);
}

/// After the walk from `from` to `to`: given up, the next one half as long;
/// else, once the net has shortened a walk, the next one twice as long.
inline void net_walk_done(growth_net& net, std::size_t from, std::size_t to, bool given_up) {
  if (given_up) {
    net.walk = std::max<std::size_t>(1, (to - from) / 2);
  } else if (net.walk != 0) {
    net.walk = 2 * (to - from);
  }
}

/// After a walk that left `live` nodes: sift where the net watched it and it
/// grew `runaway_growth` times past the floor, unless it ended the list.
inline action sifting_on_growth(const growth_net& net, std::size_t live, std::size_t to,
                                std::size_t n, const engine::construction_limits& limits) {
  if (net.watched && to < n && live >= limits.net_floor_nodes &&
      live >= limits.runaway_growth * net.nodes_at_start) {
    return {action::sift_now};
  }
  return {};
}

}  // namespace mcsq::quantify::rules
