#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/engine/engine.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/quantify/construction_rules.h"
#include "analysis/quantify/head_diagram.h"
#include "analysis/quantify/level_rows.h"
#include "analysis/quantify/span_order.h"

namespace mcsq::quantify {

/// The rule at `start_trial_cutsets`, for heads of `cutsets`: whether the
/// construction of `list` is to start from the order `least_level` rather
/// than from `table_level` (the level of each variable in either).
/// `var_of[s]` is the variable index of symbol s. Only the heads' own small
/// diagrams are built, of at most `most_steps` steps in all.
inline bool least_span_head_smaller(
    const cutset_list& list, std::span<const std::uint32_t> var_of,
    std::span<const std::uint32_t> table_level, std::span<const std::uint32_t> least_level,
    std::size_t cutsets = engine::default_limits.start_trial_cutsets,
    std::size_t most_steps = SIZE_MAX, const construction_limits& limits = engine::default_limits) {
  const std::size_t k = std::min(list.size(), cutsets);
  cutset_fault fault;
  const level_rows in_table = sort_by_level(list, 0, k, var_of, table_level, fault);
  const level_rows in_least = sort_by_level(list, 0, k, var_of, least_level, fault);
  const std::size_t budget =
      std::min(most_steps, limits.start_trial_steps_per_event * list.elements().size());
  try {
    head_diagram table(0), least(0);
    for (std::size_t cap = limits.start_trial_floor; cap <= limits.start_trial_ceiling; cap *= 2) {
      // Each head goes on from the steps it took under the cap before.
      if ((1 + limits.start_trial_growth) * cap > budget) return false;
      least.cap_steps(cap);
      table.cap_steps(limits.start_trial_growth * cap);
      const bool least_fits = least.build(in_least);
      const bool table_fits = table.build(in_table);
      if (least_fits)
        return !table_fits || table.nodes() > limits.start_trial_growth * least.nodes();
      if (table_fits) return false;
    }
  } catch (const std::bad_alloc&) {
    // No room for the trial: the table's order, as without it.
  }
  return false;
}

/// The fallback engine's start for `list`: leaves `bdd`, which holds
/// nothing but its variables, in the order it is in, or made again in the
/// order of least span from the list's appearance (`start_over_in`), and
/// tells which, by heads of `cutsets` cut sets. `var_of[s]` is the variable
/// index of symbol s.
template <engine::bdd_engine E>
bool start_from_least_span(typename E::manager& bdd, const cutset_list& list,
                           std::span<const std::uint32_t> var_of, std::size_t vars,
                           std::size_t cutsets = E::limits.start_trial_cutsets) {
  if (vars > E::limits.start_trial_most_variables) return false;
  std::vector<std::uint32_t> table_level(vars), least_level(vars);
  for (std::uint32_t v = 0; v < vars; ++v) table_level[v] = bdd.level(v);
  const std::vector<std::uint32_t> least = appearance_span_order(list, var_of, vars);
  for (std::uint32_t l = 0; l < vars; ++l) least_level[least[l]] = l;
  // The heads take no more than a quarter of the memory the run may still use.
  const engine::memory_limit limit = engine::current_memory_limit();
  const std::size_t room = limit.bytes > limit.in_use ? (limit.bytes - limit.in_use) / 4 : 0;
  if (least_level == table_level ||
      !least_span_head_smaller(list, var_of, table_level, least_level, cutsets,
                               room / head_diagram::bytes_per_step, E::limits)) {
    return false;
  }
  bdd.start_over_in(least);
  return true;
}

/// The start of every construction from the BE table's order, whatever the
/// list's length: `bdd`, which holds nothing but its variables, is moved to
/// the order computed from the list's own events (`least_span_start`) where
/// the table's order spans the cut sets `start_span_margin` times as wide or
/// more (on the fallback engine, for a list longer than the start trial's
/// heads, only where it spans the list that many times narrower than the
/// appearance-span order too); answers whether it was moved. `var_of[s]` is the variable index of symbol s.
template <engine::bdd_engine E>
bool start_from_own_events(typename E::manager& bdd, const cutset_list& list,
                           std::span<const std::uint32_t> var_of, std::size_t vars) {
  const static_start computed = least_span_start(list, var_of, vars);
  if (computed.span * E::limits.start_span_margin > computed.table_span) return false;
  if constexpr (E::is_fallback) {
    // A list longer than the start trial's heads has its start chosen by
    // heads between the table's order and the appearance-span order, and
    // BuDDy's sifting settles well from either as a rule (a span says less
    // of its diagram than a head does); the computed order takes over there
    // only where it spans the list `start_span_margin` times narrower than
    // the appearance-span order too, as a chain of shared events does.
    if (list.size() > E::limits.start_trial_cutsets) {
      const std::vector<std::uint32_t> appearance = appearance_span_order(list, var_of, vars);
      if (computed.span * E::limits.start_span_margin >
          total_span(list, var_of, std::span<const std::uint32_t>(appearance))) {
        return false;
      }
    }
    bdd.start_over_in(computed.order);
  } else {
    bdd.set_order(computed.order);
  }
  return true;
}

}  // namespace mcsq::quantify
