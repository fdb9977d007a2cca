#pragma once

#include <cstddef>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/rules/action.h"

// Early sifting: the fallback engine, inside its first block, at the end of
// the walks of 100 and 200 cut sets: a diagram of `early_sifting_nodes` or
// more is sifted while at least as many blocks are to come as there are
// variables.
// Why: such a head is in a bad order and only grows until the first
// observation point (46,188 cut sets, table shuffled: sifted at 79,000
// nodes rather than at 675,000).

namespace mcsq::quantify::rules {

/// Sift at the end of the walk that ends at `to`, inside the
/// first block (ending at `first_end`), with `nodes` in use and
/// `blocks_left` blocks to come over `vars` variables; not while the head is
/// built again (`rebuilt_until`) nor once the siftings stopped.
inline action early_sifting(std::size_t to, std::size_t first_end, std::size_t rebuilt_until,
                            bool sifting_given_up, std::size_t nodes, std::size_t blocks_left,
                            std::size_t vars, const engine::construction_limits& limits) {
  if (to < first_end && to > rebuilt_until && !sifting_given_up &&
      nodes >= limits.early_sifting_nodes && blocks_left >= vars) {
    return {action::sift};
  }
  return {};
}

}  // namespace mcsq::quantify::rules
