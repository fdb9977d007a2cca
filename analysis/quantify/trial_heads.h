#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/engine/construction_limits.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/quantify/head_diagram.h"
#include "analysis/quantify/level_rows.h"

// The order trial changes the order of the diagram in hand to each candidate
// and back, and a change of order makes the diagram in the candidate order
// on the way: 7,820 nodes in the order in use and 204,936 in the appearance
// order took CUDD 0.4 s there and back, for a list built in 0.05 s. A
// candidate whose head takes far more work, or holds far more nodes, on a
// small diagram of its own is left out first.

namespace mcsq::quantify {

/// `candidates` without those in which the head of `list`, its first `head`
/// cut sets, takes more than `trial_head_steps` times the steps it takes in
/// the order in use (`level_of`, the level of each variable), or holds more
/// than `trial_head_margin` times its nodes there, both heads built on a
/// small diagram of their own (`head_diagram`, which has no complement
/// edges). The head in use takes no more work than a change of order of
/// the diagram in hand (`nodes_in_hand` live nodes) is charged at
/// (`shuffle_units` per node and variable), and no head more than a quarter
/// of the memory the run may still use; where the head in use does not fit,
/// every candidate stays. `var_of[s]` is the variable index of symbol s.
inline std::vector<std::vector<std::uint32_t>> without_far_larger_heads(
    std::vector<std::vector<std::uint32_t>> candidates, const cutset_list& list, std::size_t head,
    std::span<const std::uint32_t> var_of, std::span<const std::uint32_t> level_of,
    std::size_t nodes_in_hand, const engine::construction_limits& limits) {
  const std::size_t vars = level_of.size();
  try {
    cutset_fault fault;
    // The heads take no more than a quarter of the memory the run may still use.
    const engine::memory_limit limit = engine::current_memory_limit();
    const std::size_t room = limit.bytes > limit.in_use ? (limit.bytes - limit.in_use) / 4 : 0;
    const std::size_t room_steps = room / head_diagram::bytes_per_step;
    const double charged =
        limits.shuffle_units * static_cast<double>(nodes_in_hand) * static_cast<double>(vars);
    const std::size_t work_steps =
        charged < static_cast<double>(room_steps) ? static_cast<std::size_t>(charged) : room_steps;
    head_diagram in_use(work_steps);
    if (!in_use.build(sort_by_level(list, 0, head, var_of, level_of, fault)) || fault) {
      return candidates;
    }
    const std::size_t most_nodes = limits.trial_head_margin * in_use.nodes();
    const std::size_t most_steps = std::min(limits.trial_head_steps * in_use.steps(), room_steps);
    std::vector<char> far_larger(candidates.size(), 0);
    std::vector<std::uint32_t> level(vars);
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (candidates[c].size() != vars) continue;
      for (std::uint32_t l = 0; l < vars; ++l) level[candidates[c][l]] = l;
      head_diagram other(most_steps);
      const bool fits = other.build(sort_by_level(list, 0, head, var_of, level, fault));
      far_larger[c] = !fault && (!fits || other.nodes() > most_nodes);
    }
    std::vector<std::vector<std::uint32_t>> kept;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (far_larger[c] == 0) kept.push_back(std::move(candidates[c]));
    }
    return kept;
  } catch (const std::bad_alloc&) {
    // No room for the heads: every candidate is tried, as without them.
  }
  return candidates;
}

}  // namespace mcsq::quantify
