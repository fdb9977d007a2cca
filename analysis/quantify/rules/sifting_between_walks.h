#pragma once

#include <cstddef>

#include "analysis/quantify/rules/action.h"

// CUDD sifting between walks: between two walks, the engine sifts once the
// live nodes pass its threshold (`first_reordering`, then 4 times what the
// last sifting left); never after the last walk, nor at the end of the
// order trial or of a head built again for it, whose order was just chosen.
// Why: the engine's automatic reordering, kept between walks so that the
// nodes of a walk stay valid.

namespace mcsq::quantify::rules {

/// The engine may sift after the walk that ends at `to` of `n` cut sets;
/// `order_just_chosen` where the trial chose the order there.
inline action sifting_between_walks(std::size_t to, std::size_t n, bool order_just_chosen) {
  if (to < n && !order_just_chosen) return {action::sift};
  return {};
}

}  // namespace mcsq::quantify::rules
