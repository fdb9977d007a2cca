#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/progress.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/common/timestamp.h"
#include "analysis/engine/engine.h"
#include "analysis/quantify/level_rows.h"
#include "analysis/quantify/cheaper_of_two.h"
#include "analysis/quantify/construction_rules.h"
#include "analysis/quantify/copy_diagram.h"
#include "analysis/quantify/independent_parts.h"
#include "analysis/quantify/one_pass_walks.h"
#include "analysis/quantify/order_choice.h"
#include "analysis/quantify/parts_in_turn.h"
#include "analysis/quantify/shannon_expansion.h"
#include "analysis/quantify/span_order.h"
#include "analysis/quantify/start_trial.h"
#include "analysis/quantify/trial_heads.h"

namespace mcsq::quantify {

namespace detail {


inline std::string cutset_place(std::size_t position, std::string_view ie) {
  std::string place = "BDD cut set #" + std::to_string(position + 1);
  if (!ie.empty()) place += " of initiating event '" + std::string(ie) + "'";
  return place;
}

/// Draws the progress counts up to a given one, each once, in order.
struct progress_drawing {
  long long total;
  long long next = 0;  // the next count to draw
  void operator()(long long last) {
    for (; next <= last; ++next) progress(next, total);
  }
  static bool stopped() { return false; }
};

/// Thrown by the walk of the whole list from FALSE once it outgrows its
/// limit (`one_pass_limit_for` the variables).
struct one_pass_outgrown {};

/// Thrown by a walk that builds the head again in another order once it
/// outgrows the best order so far (`order_rebuild::give_up_above`).
struct order_outgrown {};

/// Thrown where a block of the fallback engine ran away (`runaway_block_nodes`).
struct block_runaway {};

/// ORs the cut sets of `bdd_mcs` into FALSE in `bdd`, whose variables are
/// declared: the walks, the reorderings and the observation points of
/// `create_bdd`, with the progress counts handed to `draw_up_to(last)` (the
/// counts up to `last` are due; it may throw to end the construction, and
/// `draw_up_to.stopped()` tells that it will) and the faults thrown as
/// run_error.
/// `var_of[s]` is the variable index of symbol s (or `not_a_variable`).
/// From the least-span order, the whole list is first walked at once from
/// FALSE; once that walk holds more than `one_pass_limit` live nodes it is
/// made once more in the order from FORCE's other start (`one_pass_walks`),
/// and where that is given up too, the list is built again in walks into the
/// diagram, in the least-span order. The
/// trial of the appearance order at `order_trial` cut sets changes the
/// order of a diagram of up to `shuffled_trial_limit` nodes, and builds a
/// larger one again (`order_rebuild`); the rescue of a runaway order does
/// the same past `rescue_shuffle_limit` nodes times variables. On the
/// fallback engine a block runs away past `runaway_floor` nodes (and
/// `runaway_growth` times its start), and one expanded on its own may add
/// its table's nodes over four, or `own_block_floor` plus four per variable
/// when that is more. With `part`, the list is a part of a longer one, built
/// on a table of its own: its blocks end at `part->ends`, where it keeps the
/// counts instead of printing them, and it is not sifted at its end. The
/// fallback's start is chosen by heads of `trial_cutsets` cut sets
/// (`start_from_least_span`); 0 keeps the BE table's order.
template <engine::bdd_engine E, class Draw>
typename E::node build_top(typename E::manager& bdd, const cutset_list& bdd_mcs,
                           std::span<const std::uint32_t> var_of, std::size_t vars,
                           start_order start, Draw& draw_up_to, const symbol_table& names,
                           std::string_view ie,
                           std::size_t one_pass_limit = E::limits.one_pass_nodes,
                           std::size_t shuffled_trial_limit = E::limits.largest_retried,
                           std::size_t rescue_shuffle_limit = E::limits.largest_rescue_shuffle,
                           std::size_t runaway_floor = E::limits.runaway_block_nodes,
                           std::size_t own_block_floor = E::limits.own_block_nodes,
                           part_observations* part = nullptr,
                           std::size_t trial_cutsets = E::limits.start_trial_cutsets) {
  using node = typename E::node;
  constexpr bool py_flag = E::is_fallback;
  constexpr auto interval = static_cast<std::size_t>(E::limits.reorder_interval);
  const std::size_t n = bdd_mcs.size();
  // The fallback engine's blocks: a first one of interval + 2 cut sets, then
  // one of interval cut sets each, or for a part, those that end at its ends.
  if (part != nullptr) {
    part->table_nodes.assign(part->ends.size(), 0);
    part->diagram_nodes.assign(part->ends.size(), 0);
  }
  const auto first_end = [&] {
    if (part == nullptr) return interval + 2;
    return part->ends.empty() ? n : part->ends.front();
  }();
  // The first block end after list position `pos`.
  auto end_after = [&](std::size_t pos) {
    if (part == nullptr) return pos + interval;
    auto it = std::upper_bound(part->ends.begin(), part->ends.end(), pos);
    return it == part->ends.end() ? n : *it;
  };
  // Blocks that end after `pos`.
  auto blocks_after = [&](std::size_t pos) -> std::size_t {
    if (part == nullptr) return (n - pos) / interval;
    return static_cast<std::size_t>(part->ends.end() -
                                    std::upper_bound(part->ends.begin(), part->ends.end(), pos));
  };
  // Blocks that end in (a, b].
  auto blocks_between = [&](std::size_t a, std::size_t b) -> double {
    if (part == nullptr) return static_cast<double>(b - a) / static_cast<double>(interval);
    return static_cast<double>(blocks_after(a) - blocks_after(b));
  };
  // Whether the block that ends at `to` ends at an observation point.
  auto observed_at = [&](std::size_t to) {
    if (part == nullptr) return to - 1 >= interval + 1 && (to - 2) % interval == 0;
    return std::binary_search(part->ends.begin(), part->ends.end(), to);
  };

  // From the least-span order, the whole list is first walked at once.
  std::optional<detail::one_pass_walks> one_pass_walks;
  if (start == start_order::least_span) {
    // Counted as it goes, at a hundredth of a unit per event read.
    std::uint64_t counted = 0;
    auto keep_going = [&](std::uint64_t visits) {
      if constexpr (E::independent_managers) {
        bdd.charge(static_cast<double>(visits - counted) / E::limits.reads_per_unit);
      }
      counted = visits;
      return !draw_up_to.stopped();
    };
    std::vector<std::uint32_t> other;
    std::vector<std::uint32_t> least = span_order(bdd_mcs, var_of, vars, keep_going,
                                                  E::independent_managers ? &other : nullptr);
    bdd.set_order(least);
    if (draw_up_to.stopped()) throw run_error("BDD construction stopped");
    if constexpr (E::independent_managers) {
      one_pass_walks.emplace(std::move(least), std::move(other), bdd_mcs.size(), E::limits);
    }
  }

  // The fallback starts from the BE table's order unless a head of the list
  // holds far more nodes there than in the order of least span.
  if constexpr (py_flag) {
    if (start == start_order::given && trial_cutsets > 0 && n > interval + 2) {
      start_from_least_span<E>(bdd, bdd_mcs, var_of, vars, trial_cutsets);
    }
  }

  // The order the next block is sorted by.
  std::vector<std::uint32_t> level_of(vars);
  std::vector<node> var_at_level(vars);
  std::uint64_t reorderings_read = 0;
  auto read_order = [&] {
    reorderings_read = bdd.reorderings();
    for (std::uint32_t v = 0; v < vars; ++v) {
      level_of[v] = bdd.level(v);
      var_at_level[level_of[v]] = bdd.var(v);
    }
  };
  read_order();
  // A start computed from the list's own events has been weighed against the
  // BE table's order and the appearance order by their spans already: the
  // trial and the rescue, which would move the diagram to those, are left out.
  bool computed_start = false;
  for (std::uint32_t v = 0; v < vars && !computed_start; ++v) computed_start = level_of[v] != v;

  node top = bdd.false_node();
  expansion_scratch<E> scratch;
  // Steps are counted as work as the walk reaches the ends of rows, so that
  // a long walk shows its work as it goes.
  std::uint64_t steps_charged = 0;
  // The fallback engine's first sifting, and whether its siftings stopped.
  bool sifted_once = false, sifting_given_up = false;
  // The end of the walk after which the fallback engine last sifted.
  std::size_t last_sifted_at = 0;
  // The live nodes at the fallback engine's first observation point, and
  // the end of its block.
  std::size_t first_observed_nodes = 0, first_observed_at = 0;
  auto charge_steps = [&] {
    if constexpr (E::independent_managers) {
      bdd.charge(static_cast<double>(scratch.steps() - steps_charged));
      steps_charged = scratch.steps();
    }
  };
  std::size_t nodes_at_check = 0,
              next_check = SIZE_MAX;  // the growth watch, from the order trial on
  // The diagram's growth between the ends of rows, counted as work: the
  // same on every run, unlike the engine's cache lookups.
  std::size_t live_before = 0;
  double per_node = E::limits.growth_units;  // for the walk under way
  auto charge_growth = [&] {
    if constexpr (E::independent_managers) {
      const std::size_t live = bdd.live_nodes();
      if (live > live_before) bdd.charge(per_node * static_cast<double>(live - live_before));
      live_before = live;
    }
  };
  // The trial of the appearance order and the rescue of a runaway order,
  // where they build the head again.
  detail::order_rebuild<E> rebuild;
  bool trial_done = computed_start, rescuing = false;
  auto after_trial = [&] {
    nodes_at_check = bdd.node_count();
    next_check = 2 * E::limits.order_trial;
  };
  // From the least-span order, the whole list in one walk, while it stays
  // small; else it is built in walks into the diagram, from the start.
  bool one_pass = E::independent_managers && start == start_order::least_span;
  // The fallback's blocks still to be walked with the diagram since a block
  // expanded on its own was given up, and such blocks in a row.
  std::size_t walk_back = 0, own_misses = 0;
  // The fallback's rescue of a runaway block: the cut sets before it are
  // built again, in walks of growing length without observation points.
  bool block_rescued = false;
  std::size_t rebuilt_until = 0;
  // A walk of the whole list given up: its work stays counted and its
  // diagrams are let go. It is made once more in the order from FORCE's
  // other start; where that is given up too, the list is built in walks into
  // the diagram, in the least-span order.
  auto give_up_one_pass = [&] {
    charge_steps();
    charge_growth();
    if constexpr (E::independent_managers) {
      if (std::vector<std::uint32_t> other = one_pass_walks->next(); !other.empty()) {
        bdd.set_order(other);
        read_order();
        return;
      }
      if (one_pass_walks->second_made()) {
        bdd.set_order(one_pass_walks->first_order());
        read_order();
      }
      bdd.sift_from(E::limits.after_one_pass_sifting);
    }
    one_pass = false;
  };
  for (std::size_t from = 0; from < n;) {
    // A construction told to stop touches the list no more.
    if (draw_up_to.stopped()) throw run_error("BDD construction stopped");
    // The fallback engine is observed at its reordering passes; the CUDD
    // engine reorders between walks of growing length.
    const std::size_t walk_end =
        from == 0 ? E::limits.first_walk : from + std::min(from, E::limits.longest_walk);
    std::size_t to = one_pass ? n : walk_end;
    if (py_flag) {
      to = from < first_end ? std::min(walk_end, first_end) : end_after(from);
      if (from < rebuilt_until) to = std::min(walk_end, rebuilt_until);
    }
    to = std::min(n, to);
    cutset_fault fault;
    const level_rows rows = sort_by_level(bdd_mcs, from, to, var_of, level_of, fault);
    // Drawn as the walk reaches the ends of rows; the drawing of the block's
    // last cut set waits for its reordering.
    const auto last_in_walk = static_cast<long long>(to) - 3;
    // For rows that begin at list position `first`.
    auto report_from = [&](std::size_t first, std::size_t rows_ended) {
      charge_steps();
      charge_growth();
      if constexpr (E::independent_managers) {
        // charge_growth has just read the live nodes.
        if (one_pass && one_pass_walks->outgrown(first + rows_ended, live_before, one_pass_limit)) {
          throw one_pass_outgrown{};
        }
        if (live_before > rebuild.give_up_above()) throw order_outgrown{};
      }
      draw_up_to(std::min(static_cast<long long>(first + rows_ended) - 2, last_in_walk));
    };
    per_node = top.is_constant() ? E::limits.growth_from_false_units : E::limits.growth_units;
    // Every walk of the construction comes through here, with its own cap:
    // `walked` rows that begin at list position `first`.
    auto walk_rows = [&](const level_rows& walked, std::size_t first, const node& t,
                         std::size_t cap) {
      auto report = [&](std::size_t rows_ended) { report_from(first, rows_ended); };
      scratch.cap_nodes(cap);
      return or_cutsets<E>(bdd, walked, t, std::span<const std::uint32_t>(level_of),
                           std::span<const node>(var_at_level), report, scratch);
    };
    auto walk = [&](const node& t, std::size_t cap) { return walk_rows(rows, from, t, cap); };
    // The same for the cut sets [a, b) of the block, which `rows` covers.
    auto walk_part = [&](std::size_t a, std::size_t b, const node& t, std::size_t cap) {
      cutset_fault none;
      return walk_rows(sort_by_level(bdd_mcs, a, b, var_of, level_of, none), a, t, cap);
    };
    // A block of the fallback engine: expanded on its own and OR-ed in,
    // unless that outgrows its budget; else walked with the diagram.
    // Generic, so that only the fallback engine instantiates it.
    auto add_block = [&](auto& fallback) {
      const std::size_t held = fallback.nodes_in_use();
      const bool may_run_away = !block_rescued && from >= rebuilt_until &&
                                blocks_after(from) < vars;
      const std::size_t runaway_cap =
          may_run_away ? std::max(runaway_floor, E::limits.runaway_growth * held) : SIZE_MAX;
      // The engine's OR of the two cannot be stopped, so a block that may
      // run away is held to the walk's cap once it is joined; inside the
      // first block, where the head grows fastest, it is walked and watched
      // at every step.
      const bool on_its_own = !top.is_constant() && (from >= first_end || !may_run_away);
      const std::size_t own_allowance =
          std::max(held / E::limits.own_block_share,
                   own_block_floor + E::limits.own_block_nodes_per_variable * vars);
      auto join = [&](const node& t, const node& own) {
        node joined = t | own;
        if (fallback.nodes_in_use() > runaway_cap) throw block_runaway{};
        return joined;
      };
      auto walk_capped = [&](auto&& walk_it) {
        try {
          return walk_it();
        } catch (const expansion_outgrown&) {
          throw block_runaway{};
        }
      };
      if (on_its_own && walk_back > 0) {
        --walk_back;
      } else if (on_its_own) {
        try {
          const node own = walk(bdd.false_node(), held + own_allowance);
          own_misses = 0;
          return join(top, own);
        } catch (const expansion_outgrown&) {
        }
        // In quarters, each on its own under the same allowance, while they
        // keep to it; the rest of the block from the first that does not is
        // walked with the diagram.
        const std::size_t end = from + rows.size();
        node sum = top;
        for (std::size_t k = 0; k < E::limits.quarters_of_a_block; ++k) {
          const std::size_t a = from + (end - from) * k / E::limits.quarters_of_a_block;
          const std::size_t b = from + (end - from) * (k + 1) / E::limits.quarters_of_a_block;
          if (a == b) continue;
          try {
            const node own =
                walk_part(a, b, bdd.false_node(), fallback.nodes_in_use() + own_allowance);
            sum = join(sum, own);
          } catch (const expansion_outgrown&) {
            if (k == 0) {
              const std::size_t doubled = std::size_t{1} << std::min<std::size_t>(own_misses, 20);
              walk_back = std::min(E::limits.longest_walk_back, doubled);
              ++own_misses;
            }
            return walk_capped([&] { return walk_part(a, end, sum, runaway_cap); });
          }
        }
        own_misses = 0;
        return sum;
      }
      return walk_capped([&] { return walk(top, runaway_cap); });
    };
    try {
      if constexpr (py_flag) {
        top = add_block(bdd);
      } else {
        top = walk(top, SIZE_MAX);
      }
    } catch (const block_runaway&) {
      // The head is built again in the least-span order, and the block after
      // it walked again; no sifting over this many variables pays any more.
      block_rescued = true;
      sifting_given_up = true;
      rebuilt_until = from;
      top = bdd.false_node();
      bdd.set_order(span_order(bdd_mcs, var_of, vars));
      read_order();
      from = 0;
      continue;
    } catch (const one_pass_outgrown&) {
      give_up_one_pass();
      continue;
    } catch (const engine::out_of_memory_error&) {
      // A walk of the whole list that runs out of memory has outgrown it
      // as well: walks into the diagram built so far may still fit.
      if (!one_pass) throw;
      give_up_one_pass();
      continue;
    } catch (const order_outgrown&) {
      // A loser: the head is built in the next order.
      charge_steps();
      charge_growth();
      rebuild.next(bdd, top, true);
      read_order();
      from = 0;
      continue;
    }
    one_pass = false;
    charge_steps();
    charge_growth();
    if (fault) {
      draw_up_to(static_cast<long long>(fault.position) - 2);
      const std::string place = cutset_place(fault.position, ie);
      if (fault.what == cutset_fault::kind::empty) {
        throw run_error(place + " holds no basic event (it named only its initiating event)");
      }
      throw run_error("event '" + std::string(names.name(fault.event)) + "' of " + place +
                      " is not a BDD variable: it is not in the basic-event table");
    }
    draw_up_to(last_in_walk);
    // Inside the first block, a diagram that has outgrown `early_sifting_nodes`
    // is sifted at once while many blocks are still to come.
    if constexpr (py_flag) {
      if (to < first_end && to > rebuilt_until && !sifting_given_up &&
          bdd.nodes_in_use() >= E::limits.early_sifting_nodes && blocks_after(to) >= vars) {
        const std::uint64_t before = bdd.reorderings();
        E::reorder(bdd);
        if (bdd.reorderings() != before) {
          sifted_once = true;
          last_sifted_at = to;
        }
      }
    }
    // The pass of list position to − 1 reorders when it is the 301st, 601st,
    // ... (for a part: where the whole list's does).
    if (py_flag && to > rebuilt_until && observed_at(to)) {
      if constexpr (py_flag) {
        // `top` and the variables are all the construction holds here.
        if (part == nullptr) {
          std::cout << "Initiating reordering\n";
          std::cout << bdd.node_count(top) << "  nodes identified\n";
        } else {
          const auto k = static_cast<std::size_t>(
              std::lower_bound(part->ends.begin(), part->ends.end(), to) - part->ends.begin());
          part->table_nodes[k] = bdd.node_count(top);
          part->diagram_nodes[k] = bdd.diagram_nodes(top);
        }
        if (first_observed_nodes == 0) {
          first_observed_nodes = bdd.nodes_in_use();
          first_observed_at = to;
        }
        // While many blocks are still to come, a sifting pays sooner.
        const std::size_t blocks_left = blocks_after(to);
        bdd.sift_at_growth(blocks_left >= E::limits.resift_blocks_per_variable * vars
                               ? E::limits.early_resift_growth
                               : E::limits.resift_growth);
        // Once sifted, a sifting is left out where it can no longer pay.
        bool may_pay = true;
        if (sifted_once && bdd.sifted_to() > 0 && to > last_sifted_at) {
          const double blocks_since = std::max(1.0, blocks_between(last_sifted_at, to));
          const double grown = static_cast<double>(bdd.nodes_in_use()) /
                               static_cast<double>(bdd.sifted_to());
          may_pay =
              sifting_may_pay(E::limits, std::pow(grown, 1.0 / blocks_since), blocks_left, vars);
        }
        // A part's diagram is sifted no more once it is built.
        if (!sifting_given_up && may_pay && (part == nullptr || to < n)) {
          const std::uint64_t before = bdd.reorderings();
          E::reorder(bdd);
          if (bdd.reorderings() != before) {
            last_sifted_at = to;
            // A first sifting, with fewer blocks to come than variables,
            // that cannot pay for itself.
            if (!sifted_once && blocks_left < vars &&
                !first_sifting_pays(E::limits, bdd.sifted_from(), bdd.sifted_to(),
                                    first_observed_nodes, blocks_between(first_observed_at, to),
                                    blocks_left, vars)) {
              bdd.set_order(order_at_levels(level_of));
              sifting_given_up = true;
            }
            sifted_once = true;
          }
        }
        // A node table grown far past the diagram is made again for it.
        if (node moved = bdd.compacted(top); !(moved == top)) {
          top = std::move(moved);
          read_order();
        }
      }
    }
    if constexpr (!py_flag) {
      if (start == start_order::least_span) {
        if (to < n) bdd.reorder_if_grown();
      } else if (rebuild.active() && to == rebuild.head()) {
        if (rebuild.next(bdd, top, false)) {
          read_order();
          from = 0;
          continue;
        }
        if (rescuing) {
          bdd.reorder_if_grown();
        } else {
          after_trial();
        }
      } else if (!trial_done && from < E::limits.order_trial && to >= E::limits.order_trial &&
                 to < n) {
        trial_done = true;
        if (bdd.node_count() <= shuffled_trial_limit) {
          // Hook (trial_heads.h): candidates whose head is far larger are left out.
          keep_fewest_nodes(bdd,
                            without_far_larger_heads(trial_candidates(bdd_mcs, var_of, vars),
                                                     bdd_mcs, to, var_of, level_of,
                                                     bdd.node_count(), E::limits),
                            level_of);
        } else if (rebuild.start(bdd, top, to, trial_candidates(bdd_mcs, var_of, vars),
                                 level_of)) {
          read_order();
          from = 0;
          continue;
        }
        after_trial();
      } else if (to < n && to >= next_check) {
        // Once for every doubling of the cut sets built.
        const std::size_t nodes = bdd.node_count();
        if (nodes > E::limits.runaway_growth * nodes_at_check &&
            nodes < E::limits.largest_retried) {
          // Once: a bad order costs a diagram of its own size to try.
          next_check = SIZE_MAX;
          if (nodes * vars > rescue_shuffle_limit) {
            rescuing = true;
            if (rebuild.start(bdd, top, to, rescue_candidates(bdd_mcs, var_of, vars), level_of)) {
              read_order();
              from = 0;
              continue;
            }
          } else {
            keep_fewest_nodes(bdd, rescue_candidates(bdd_mcs, var_of, vars), level_of);
          }
        } else {
          nodes_at_check = bdd.node_count();
          next_check = 2 * to;
        }
        bdd.reorder_if_grown();
      } else if (to < n) {
        bdd.reorder_if_grown();
      }
    }
    if (bdd.reorderings() != reorderings_read) read_order();
    draw_up_to(static_cast<long long>(to) - 2);
    from = to;
  }
  return top;
}

/// Builds each list of `lists` (the cut sets of independent parts of one
/// list, `lists_of_parts`) on its own, in a manager from `make_manager()`
/// with `build_one(manager, list, drawing)`, one after the other, and ORs
/// it into `bdd`, whose variables are declared as theirs, before the next
/// one starts: only one part's manager is held at a time. In `bdd` the parts
/// follow each other, each part's variables in the order its construction
/// left them, so that each node is copied in constant time and the OR walks
/// the parts before it once. `var_of[s]` is the variable index of symbol s.
/// The progress counts of the whole list are drawn by `drawing` as the
/// parts are built, each once, in order.
template <engine::bdd_engine E, class MakeManager, class BuildOne>
typename E::node build_in_parts(typename E::manager& bdd, const std::vector<cutset_list>& lists,
                                std::span<const std::uint32_t> var_of,
                                const MakeManager& make_manager, const BuildOne& build_one,
                                progress_drawing& drawing) {
  // The counts of a part's list, drawn as counts of the whole one.
  struct shifted_drawing {
    progress_drawing& whole;
    long long shift;
    void operator()(long long last) { whole(shift + last); }
    static bool stopped() { return false; }
  };
  // The variable at each level of `bdd`: the parts built so far on top.
  std::vector<std::uint32_t> order(bdd.var_count());
  for (std::uint32_t v = 0; v < order.size(); ++v) order[bdd.level(v)] = v;
  std::size_t placed = 0;  // levels that the parts built so far hold
  std::vector<char> in_a_part(order.size(), 0);
  typename E::node top = bdd.false_node();
  long long done = 0;
  for (const cutset_list& list : lists) {
    typename E::manager m = make_manager();
    shifted_drawing shifted{drawing, done};
    const typename E::node t = build_one(m, list, shifted);
    // The count of the part's last cut set is drawn as the next part starts.
    done += static_cast<long long>(list.size());
    std::vector<std::uint32_t> own;
    for (symbol s : list.elements()) {
      const std::uint32_t v = var_of[s];
      if (in_a_part[v] == 0) {
        in_a_part[v] = 1;
        own.push_back(v);
      }
    }
    std::sort(own.begin(), own.end(),
              [&](std::uint32_t a, std::uint32_t b) { return m.level(a) < m.level(b); });
    // Under the parts before it, the variables of no part yet below it.
    std::vector<std::uint32_t> rest;
    for (std::size_t l = placed; l < order.size(); ++l) {
      if (in_a_part[order[l]] == 0) rest.push_back(order[l]);
    }
    std::copy(own.begin(), own.end(), order.begin() + static_cast<std::ptrdiff_t>(placed));
    placed += own.size();
    std::copy(rest.begin(), rest.end(), order.begin() + static_cast<std::ptrdiff_t>(placed));
    bdd.set_order(order);
    top = top | copy_diagram<E>(m, t, bdd);
  }
  return top;
}

}  // namespace detail

/// Builds the BDD of one initiating event: the disjunction over `bdd_mcs` of
/// the conjunction of each cut set's events, in a manager of its own.
///
/// Only the names of `be_list` that some cut set uses become variables, in
/// `be_list` order: the variable order is the same as with every name
/// declared, but the engine never holds variables no diagram needs.
///
/// The cut sets are sorted by the variable levels of the moment and OR-ed
/// into `top` by Shannon expansion (`or_cutsets`). The CUDD engine takes the
/// list in walks of growing length and reorders automatically only between
/// them, while only `top` is alive; after the first 800 cut sets it moves
/// the variables to the order in which the list first names them when that
/// makes the diagram so far smaller; once, when the diagram then grows
/// eightfold or more from one doubling of the cut sets built to the next
/// while it is still small, it moves to whichever of the BE table's order
/// and that order holds it in fewer nodes (neither where the construction
/// started from an order computed from the list's own events, which has
/// weighed those orders already). On a list of up to
/// `second_at_once_cutsets` cut sets, and on a longer one that this
/// construction does not build within `second_after` units of counted work,
/// a second one starts on a thread of its own (at once on the short list; on
/// the long one as soon as the first's pace shows it will not), in a manager
/// of its own, from the list's `span_order` (the whole
/// list in one walk while its diagram stays under `one_pass_limit_for` its
/// variables); the one
/// that needs less counted work (`cheaper_of_two`) gives the result, the
/// other is stopped. On that engine, a list whose parts share no event and
/// several of them hold `order_trial` cut sets or more (`lists_of_parts`)
/// has each such part built so on its own, in a manager of its own, and
/// the OR of the parts made in this one. The fallback engine builds such
/// parts in turn, each on a table of its own with its blocks ending where
/// the whole list's do, and prints the observation points once they are
/// all built (`build_parts_in_turn`). The fallback engine (no automatic
/// reordering) is observed at its reordering passes, so it takes the list in
/// blocks that end at the 301st cut set after the first and at every 300th
/// after that (the first block in walks of growing length, like the other
/// engine's): there `top` is the disjunction of the cut sets so far, the
/// manager's node count is printed and the engine's `reorder` runs, and a
/// node table grown far past the diagram is made again for it alone
/// (`compacted`, which numbers the variables by level there). A first
/// sifting that leaves more than half the diagram while fewer blocks are to
/// come than there are variables is undone, and the siftings stop, unless
/// the part it took off pays for it over the blocks to come as the diagram
/// grows (`first_sifting_pays`): else the order it leaves is fitted to the
/// head of the list and costs more than it saves. A block is expanded on its own
/// and OR-ed into the diagram while that stays within a budget
/// (`own_block_nodes`), else in quarters the same way, the rest from the
/// first quarter past the budget walked with it (`quarters_of_a_block`).
/// Once the diagram has been sifted, a sifting that the blocks still to come
/// cannot pay for, by the diagram's growth per block since the last one, is
/// left out (`sifting_may_pay`);
/// a block that lets the diagram
/// run away while fewer blocks are to come than there are variables (in its
/// walk, or once OR-ed in) has the
/// cut sets before it built again in the list's `span_order`, without
/// observation points, and the siftings stop (`runaway_block_nodes`). The
/// observation points and what they print are those of the diagram in hand
/// either way. Inside the first block, a diagram of `early_sifting_nodes` or
/// more is sifted at the end of the walks of 100 and 200 cut sets while at
/// least as many blocks are to come as there are variables. The progress bar
/// is drawn N−1 times, with the counts 0 to N−2 of N, as the walk reaches the
/// ends of the cut sets; the drawing of a block's last cut set follows its
/// reordering.
///
/// @pre every symbol of `bdd_mcs` and `be_list` is an id of `names`.
/// @returns the manager and the top node; the node must go before the manager.
/// Throws `run_error` for an empty list, a cut set without events or an event
/// outside `be_list`, at the cut set in hand; `ie` names the initiating event
/// in those messages. The cut sets before it are built and drawn first.
/// Every construction from the BE table's order, on either engine and at
/// any list size, first moves to the order computed from the list's own
/// events where the table's order spans its cut sets `start_span_margin`
/// times as wide (`start_from_own_events`). The fallback engine then starts
/// from that order or from the list's order of least span, as heads of
/// `trial_cutsets` cut sets built in both tell (`start_from_least_span`); 0
/// keeps the table's order, for both rules.
template <engine::bdd_engine E>
std::pair<typename E::manager, typename E::node> create_bdd(
    const cutset_list& bdd_mcs, std::span<const symbol> be_list, const symbol_table& names,
    std::string_view ie = {}, std::size_t trial_cutsets = E::limits.start_trial_cutsets) {
  constexpr bool py_flag = E::is_fallback;

  typename E::manager bdd;
  bdd.configure(!py_flag);
  // Automatic reordering acts between the walks, while only `top` is alive.
  bdd.reorder_if_grown();
  const std::size_t n = bdd_mcs.size();
  std::cout << "Processing  " << n << "  cutsets with BDD\n";

  // Symbol -> place in be_list, then the names the cut sets use, in be_list
  // order; a used place's variable index is its rank among the used places.
  std::vector<std::uint32_t> var_of(names.size(), not_a_variable);
  for (std::size_t p = be_list.size(); p-- > 0;) var_of[be_list[p]] = static_cast<std::uint32_t>(p);
  std::vector<char> used(be_list.size(), 0);
  for (symbol s : bdd_mcs.elements()) {
    if (var_of[s] != not_a_variable) used[var_of[s]] = 1;
  }
  std::vector<std::string_view> declared;
  std::vector<std::uint32_t> rank(be_list.size(), not_a_variable);
  for (std::size_t p = 0; p < be_list.size(); ++p) {
    if (!used[p]) continue;
    rank[p] = static_cast<std::uint32_t>(declared.size());
    declared.push_back(names.name(be_list[p]));
  }
  for (auto& v : var_of) {
    if (v != not_a_variable) v = rank[v];
  }
  bdd.declare(std::span<const std::string_view>(declared));

  if (n == 0) {
    throw run_error(ie.empty() ? std::string("no cut sets to build a BDD from")
                               : "initiating event '" + std::string(ie) +
                                     "' has no cut sets to build a BDD from");
  }

  // The walks, reorderings and observation points of one list of cut sets.
  const auto build_list = [&](const cutset_list& list) {
    return [&, of = &list](typename E::manager& m, start_order start, auto& draw_up_to) {
      if (start == start_order::given && trial_cutsets > 0) {
        start_from_own_events<E>(m, *of, std::span<const std::uint32_t>(var_of), declared.size());
      }
      return detail::build_top<E>(
          m, *of, std::span<const std::uint32_t>(var_of), declared.size(), start, draw_up_to, names,
          ie, one_pass_limit_for(E::limits, declared.size()), E::limits.largest_retried,
          E::limits.largest_rescue_shuffle, E::limits.runaway_block_nodes,
          E::limits.own_block_nodes, nullptr, trial_cutsets);
    };
  };
  detail::progress_drawing drawing{static_cast<long long>(n)};
  typename E::node top;
  if constexpr (E::independent_managers) {
    // Set up as the first one was: the second construction, or a part.
    const auto make_manager = [&] {
      typename E::manager other;
      other.configure(true);
      other.reorder_if_grown();
      other.declare(std::span<const std::string_view>(declared));
      return other;
    };
    const auto build_one = [&](typename E::manager& m, const cutset_list& list, auto& draw) {
      auto build = build_list(list);
      // A short list in a table's order that spans it far wider than the
      // least span has its second construction started at once: in a bad
      // order the first walk alone may cost far more than both do.
      if (list.size() == 1) return build(m, start_order::given, draw);
      bool at_once = false;
      if (list.size() <= E::limits.second_at_once_cutsets) {
        const static_start s =
            least_span_start(list, std::span<const std::uint32_t>(var_of), declared.size());
        at_once = s.span * E::limits.second_at_once_span_margin <= s.table_span;
      }
      return cheaper_of_two<E>(m, make_manager, build, draw, at_once ? 0.0 : E::limits.second_after,
                               static_cast<long long>(list.size()));
    };
    const std::vector<cutset_list> parts = lists_of_parts(
        bdd_mcs, std::span<const std::uint32_t>(var_of), declared.size(), E::limits.order_trial);
    if (parts.empty()) {
      top = build_one(bdd, bdd_mcs, drawing);
    } else {
      top = detail::build_in_parts<E>(bdd, parts, std::span<const std::uint32_t>(var_of),
                                      make_manager, build_one, drawing);
    }
  } else {
    std::vector<std::uint32_t> list_of_cutset;
    const std::vector<cutset_list> parts =
        lists_of_parts(bdd_mcs, std::span<const std::uint32_t>(var_of), declared.size(),
                       E::limits.order_trial, &list_of_cutset);
    if (parts.empty()) {
      top = build_list(bdd_mcs)(bdd, start_order::given, drawing);
    } else {
      const auto build_part = [&](typename E::manager& m, const cutset_list& list,
                                  std::span<const std::uint32_t> var_of_part, std::size_t vars,
                                  part_observations& seen) {
        // Its progress is drawn with the observation points, once all parts are built.
        struct not_drawn {
          void operator()(long long) const {}
          static bool stopped() { return false; }
        } quiet;
        if (trial_cutsets > 0) start_from_own_events<E>(m, list, var_of_part, vars);
        return detail::build_top<E>(m, list, var_of_part, vars, start_order::given, quiet, names,
                                    ie, one_pass_limit_for(E::limits, vars),
                                    E::limits.largest_retried, E::limits.largest_rescue_shuffle,
                                    E::limits.runaway_block_nodes, E::limits.own_block_nodes, &seen,
                                    trial_cutsets);
      };
      top = detail::build_parts_in_turn<E>(
          bdd, std::span<const std::string_view>(declared), bdd_mcs, parts,
          std::span<const std::uint32_t>(list_of_cutset), std::span<const std::uint32_t>(var_of),
          build_part, drawing);
    }
  }

  std::cout << "BDD generated  " << timestamp() << '\n';
  std::cout << bdd.text() << '\n';
  return {std::move(bdd), std::move(top)};
}

}  // namespace mcsq::quantify

