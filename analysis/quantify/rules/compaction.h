#pragma once

#include "analysis/engine/engine.h"

// Compaction: the fallback engine, at every observation point: a node table
// grown far past the diagram (`compact_from`, `compact_ratio`) is made again
// for the diagram alone, in `compact_room` of the old one's size.
// Why: a large table slows every collection and sifting; the engine judges
// the table (`compacted`).

namespace mcsq::quantify::rules {

/// Moves `top` into a table made again for it where the engine's is grown
/// far past it; answers whether it moved (the variables are then numbered by
/// level).
template <engine::bdd_engine E>
bool compaction(typename E::manager& bdd, typename E::node& top) {
  typename E::node moved = bdd.compacted(top);
  if (moved == top) return false;
  top = std::move(moved);
  return true;
}

}  // namespace mcsq::quantify::rules
