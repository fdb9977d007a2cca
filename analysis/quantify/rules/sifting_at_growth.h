#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/rules/action.h"

// Sifting at growth: the fallback engine, at every observation point, sifts
// once the diagram has grown `early_resift_growth` times since the last
// sifting while `resift_blocks_per_variable` blocks per variable or more
// are to come, else `resift_growth` times (the engine judges the growth).
// Sifting may pay: once sifted, a sifting is left out where the blocks to
// come, at the growth per block since the last one, cannot pay
// `sifting_blocks_per_variable` blocks per variable.
// Why: a sifting costs about the diagram's size times its variables, and
// pays only through the blocks still to walk the diagram it shrank: sifting
// at every point of a growing diagram costs more than it saves, never sifting
// lets the diagram grow without bound, and a sifting near the end has too
// few blocks left to pay.

namespace mcsq::quantify {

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

namespace rules {

/// The growth since the last sifting at which the engine sifts, with
/// `blocks_left` blocks to come over `vars` variables.
inline std::size_t resift_growth(std::size_t blocks_left, std::size_t vars,
                                 const engine::construction_limits& limits) {
  return blocks_left >= limits.resift_blocks_per_variable * vars ? limits.early_resift_growth
                                                                 : limits.resift_growth;
}

/// The siftings of the fallback engine so far.
struct siftings {
  bool once = false;            // sifted at least once
  bool given_up = false;        // no more siftings
  std::size_t last_at = 0;      // the end of the block after which it last sifted
  std::size_t first_observed_nodes = 0;  // nodes in use at the first observation point
  std::size_t first_observed_at = 0;     // and the end of its block
};

/// Sift at the observation point at `to` (`blocks_since` blocks
/// after the last sifting, `blocks_left` to come over `vars` variables),
/// with `nodes` in use where the last sifting left `sifted_to`; `last_block`
/// where no sifting is wanted after this one (a part's last).
inline action sifting_at_growth(const siftings& s, std::size_t to, double blocks_since,
                                std::size_t nodes, std::size_t sifted_to, std::size_t blocks_left,
                                std::size_t vars, bool last_block,
                                const engine::construction_limits& limits) {
  if (s.given_up || last_block) return {};
  if (!s.once || sifted_to == 0 || to <= s.last_at) return {action::sift};
  const double grown = static_cast<double>(nodes) / static_cast<double>(sifted_to);
  if (!sifting_may_pay(limits, std::pow(grown, 1.0 / std::max(1.0, blocks_since)), blocks_left,
                       vars)) {
    return {};
  }
  return {action::sift};
}

}  // namespace rules

}  // namespace mcsq::quantify
