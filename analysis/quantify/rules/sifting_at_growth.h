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
// Why: 423,002 cut sets: 35–43 s → 3–5 s; a sifting of 181,000 nodes 20
// blocks before the end took 11.9 s.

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

/// Sift at an observation point (the engine sifts where the diagram has
/// grown as `resift_growth` says); not once the siftings are given up, nor
/// at `last_block`, where no sifting is wanted after this one (a part's last).
inline action sifting_at_growth(const siftings& s, bool last_block) {
  if (s.given_up || last_block) return {};
  return {action::sift};
}

}  // namespace rules

}  // namespace mcsq::quantify
