#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "analysis/engine/construction_limits.h"

// Runaway block: the fallback engine, while fewer blocks are to come than
// there are variables, once: a block that grows the table past
// `runaway_growth` times what it held and past `runaway_block_nodes` has the
// cut sets before it built again in the least-span order, without
// observation points, and the siftings stop.
// Why: a block that grows the table eightfold at once has met an order that
// separates its events; the blocks after it grow the same way, so building
// the head again in the order of least span costs less than going on.

namespace mcsq::quantify::rules {

/// Whether the block from list position `from` may run away, with
/// `blocks_after_from` blocks ending after `from` over `vars` variables:
/// not once rescued, nor while the head is built again (`rebuilt_until`).
inline bool block_may_run_away(bool rescued, std::size_t from, std::size_t rebuilt_until,
                               std::size_t blocks_after_from, std::size_t vars) {
  return !rescued && from >= rebuilt_until && blocks_after_from < vars;
}

/// The nodes in use past which a block that may run away, from `held`, has
/// run away (`floor`: `runaway_block_nodes`); SIZE_MAX for one that may not.
inline std::size_t runaway_cap(bool may_run_away, std::size_t held, std::size_t floor,
                               const engine::construction_limits& limits) {
  return may_run_away ? std::max(floor, limits.runaway_growth * held) : SIZE_MAX;
}

}  // namespace mcsq::quantify::rules
