#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>

#include "analysis/engine/engine.h"

// Block on its own: the fallback engine expands every block after the first
// from FALSE and ORs it into the diagram while that adds no more than its
// budget (a `own_block_share` part of the table, at least `own_block_nodes`
// plus `own_block_nodes_per_variable` per variable); past it, in
// `quarters_of_a_block` quarters the same way, the rest from the first
// quarter past it walked with the diagram, and so the next 1, 2, 4 … (up to
// `longest_walk_back`) blocks after misses in a row.
// Why: a block alone walks no node of the diagram, and its OR with the
// diagram walks only where the two meet.
// After a miss, a block or quarter is first built on a small diagram of its own
// (`head_diagram`) of `own_block_steps` times its budget in steps; one that
// does not fit there counts as a miss without a walk from FALSE on the engine.
// Why: the engine's OR inside that walk cannot be stopped, so a block that
// missed once may grow the table by many times its budget in one OR before
// the walk's cap is looked at; the small diagram stops at its step budget.

namespace mcsq::quantify::rules {

/// Blocks still to be walked with the diagram after a miss, and misses in a
/// row.
struct own_blocks {
  std::size_t walk_back = 0;
  std::size_t misses = 0;
};

/// The nodes a block on its own may add to a table that holds `held`, over
/// `vars` variables (`floor`: `own_block_nodes`).
inline std::size_t own_block_allowance(std::size_t held, std::size_t floor, std::size_t vars,
                                       const engine::construction_limits& limits) {
  return std::max(held / limits.own_block_share, floor + limits.own_block_nodes_per_variable * vars);
}

/// Blocks walked with the diagram after the miss that follows `misses` in
/// a row.
inline std::size_t walk_back_after_miss(std::size_t misses,
                                        const engine::construction_limits& limits) {
  const std::size_t doubled = std::size_t{1} << std::min<std::size_t>(misses, 20);
  return std::min(limits.longest_walk_back, doubled);
}

/// The block [from, end) added to `top` in `bdd` by `walk_block(t, cap)`
/// (the block's rows walked into t) or `walk_part(a, b, t, cap)` (its cut
/// sets [a, b)), each with nothing where it passes `cap` nodes in use: on
/// its own where `on_its_own`, adding `allowance` nodes at most to the
/// `held` in use, else walked with the diagram. Answers nothing
/// where the block passed `runaway_cap` nodes in use, walked or once OR-ed
/// in.
template <engine::bdd_engine E, class WalkBlock, class WalkPart, class FitsAlone>
std::optional<typename E::node> add_block(typename E::manager& bdd, const typename E::node& top,
                                          std::size_t from, std::size_t end, bool on_its_own,
                                          std::size_t held, std::size_t allowance,
                                          std::size_t runaway_cap,
                                          own_blocks& own, WalkBlock&& walk_block,
                                          WalkPart&& walk_part, FitsAlone&& fits_alone) {
  using node = typename E::node;
  // The engine's OR of the two cannot be stopped: the joined diagram is
  // held to the cap once it is made.
  auto join = [&](const node& t, const node& part) -> std::optional<node> {
    node joined = t | part;
    if (bdd.nodes_in_use() > runaway_cap) return std::nullopt;
    return joined;
  };
  if (on_its_own && own.walk_back > 0) {
    --own.walk_back;
    return walk_block(top, runaway_cap);
  }
  if (!on_its_own) return walk_block(top, runaway_cap);
  // A cut set range on its own that takes far more than its budget on a
  // small diagram of its own is not walked on the engine, whose OR inside
  // the walk cannot be stopped.
  // Only after a miss: a list whose blocks keep to their budgets pays nothing.
  const std::size_t alone_steps = E::limits.own_block_steps * allowance;
  const bool checked = own.misses > 0;
  if (!checked || fits_alone(from, end, alone_steps)) {
    if (std::optional<node> alone = walk_block(bdd.false_node(), held + allowance)) {
      own.misses = 0;
      return join(top, *alone);
    }
  }
  // In quarters, each on its own under the same allowance, while they keep
  // to it; the rest of the block from the first that does not is walked with
  // the diagram.
  const std::size_t quarters = E::limits.quarters_of_a_block;
  node sum = top;
  for (std::size_t k = 0; k < quarters; ++k) {
    const std::size_t a = from + (end - from) * k / quarters;
    const std::size_t b = from + (end - from) * (k + 1) / quarters;
    if (a == b) continue;
    std::optional<node> alone;
    if (!checked || fits_alone(a, b, alone_steps)) {
      alone = walk_part(a, b, bdd.false_node(), bdd.nodes_in_use() + allowance);
    }
    if (!alone) {
      if (k == 0) own.walk_back = walk_back_after_miss(own.misses++, E::limits);
      return walk_part(a, end, sum, runaway_cap);
    }
    std::optional<node> joined = join(sum, *alone);
    if (!joined) return std::nullopt;
    sum = std::move(*joined);
  }
  own.misses = 0;
  return sum;
}

}  // namespace mcsq::quantify::rules
