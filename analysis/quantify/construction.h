#pragma once

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/engine.h"
#include "analysis/quantify/block_schedule.h"
#include "analysis/quantify/cheaper_of_two.h"
#include "analysis/quantify/head_diagram.h"
#include "analysis/quantify/level_rows.h"
#include "analysis/quantify/one_pass_walks.h"
#include "analysis/quantify/order_choice.h"
#include "analysis/quantify/parts_in_turn.h"
#include "analysis/quantify/rules/action.h"
#include "analysis/quantify/rules/block_on_its_own.h"
#include "analysis/quantify/rules/first_sifting_pays.h"
#include "analysis/quantify/rules/growth_net.h"
#include "analysis/quantify/rules/head_built_again.h"
#include "analysis/quantify/rules/one_pass.h"
#include "analysis/quantify/rules/order_trial.h"
#include "analysis/quantify/rules/runaway_block.h"
#include "analysis/quantify/rules/sifting_at_growth.h"
#include "analysis/quantify/rules/sifting_between_walks.h"
#include "analysis/quantify/shannon_expansion.h"
#include "analysis/quantify/span_order.h"
#include "analysis/quantify/start_trial.h"

namespace mcsq::quantify::detail {

inline std::string cutset_place(std::size_t position, std::string_view ie) {
  std::string place = "BDD cut set #" + std::to_string(position + 1);
  if (!ie.empty()) place += " of initiating event '" + std::string(ie) + "'";
  return place;
}

/// The caps one construction's rules hold it to (the engine's limits as a
/// rule, smaller in tests).
struct construction_caps {
  std::size_t one_pass_limit;        // rules/one_pass.h
  std::size_t shuffled_trial_limit;  // rules/order_trial.h
  std::size_t runaway_floor;         // rules/runaway_block.h
  std::size_t own_block_floor;       // rules/block_on_its_own.h
};

/// What the construction's loop carries from one block to the next.
struct construction_state {
  std::size_t from = 0;    // the list position the next block starts at
  bool one_pass = false;   // the walk under way takes the whole list from FALSE
  // The fallback engine's.
  rules::siftings sifting;
  rules::own_blocks own;
  bool block_rescued = false;     // a runaway block was rescued
  std::size_t rebuilt_until = 0;  // the cut sets before it, built again
  // CUDD's, from the BE table's order.
  bool trial_done = false;  // the order trial made, or left out
  rules::growth_net net;  // walks into the diagram, from a given start
};

/// One construction of `build_top`: the diagram in hand, the order its next
/// block is sorted by, the work counted so far, and the steps the loop takes
/// (build a block, observe, act). The rules are asked by the loop.
template <engine::bdd_engine E, class Draw>
class construction {
 public:
  using node = typename E::node;
  using manager = typename E::manager;

  construction(manager& bdd, const cutset_list& list, std::span<const std::uint32_t> var_of,
               std::size_t vars, start_order start, Draw& draw, const symbol_table& names,
               std::string_view ie, construction_caps caps, part_observations* part)
      : bdd(bdd),
        list(list),
        var_of(var_of),
        vars(vars),
        start(start),
        n(list.size()),
        schedule(list.size(), E::is_fallback, E::limits, part == nullptr ? nullptr : &part->ends),
        draw_(draw),
        names_(names),
        ie_(ie),
        caps(caps),
        part_(part),
        level_of_(vars),
        var_at_level_(vars) {
    if (part_ != nullptr) {
      part_->table_nodes.assign(part_->ends.size(), 0);
      part_->diagram_nodes.assign(part_->ends.size(), 0);
    }
  }

  /// The start order: the least-span order, walked at once as one pass
  /// (CUDD), or on the fallback from the BE table's order, the start trial
  /// on heads of `trial_cutsets` cut sets (0: none).
  void plan(std::size_t trial_cutsets) {
    if (start == start_order::least_span) {
      // Counted as it goes, at a hundredth of a unit per event read.
      std::uint64_t counted = 0;
      auto keep_going = [&](std::uint64_t visits) {
        if constexpr (E::independent_managers) {
          bdd.charge(static_cast<double>(visits - counted) / E::limits.reads_per_unit);
        }
        counted = visits;
        return !draw_.stopped();
      };
      std::vector<std::uint32_t> other;
      std::vector<std::uint32_t> least = span_order(list, var_of, vars, keep_going,
                                                    E::independent_managers ? &other : nullptr);
      bdd.set_order(least);
      if (draw_.stopped()) throw run_error("BDD construction stopped");
      if constexpr (E::independent_managers) {
        walks_.emplace(std::move(least), std::move(other), n, E::limits);
        state.one_pass = true;
      }
    }
    if constexpr (E::is_fallback) {
      // A list no longer than a whole list's first block keeps its start.
      const auto first_point = static_cast<std::size_t>(E::limits.reorder_interval) + 2;
      if (start == start_order::given && trial_cutsets > 0 && n > first_point) {
        start_from_least_span<E>(bdd, list, var_of, vars, trial_cutsets);
      }
    }
    // Taken once the start is set: a start made again remakes the table.
    top = bdd.false_node();
    read_order();
    // A start computed from the list's own events has been weighed against
    // the BE table's order and the appearance order already: the order
    // trial is left out.
    for (std::uint32_t v = 0; v < vars && !state.trial_done; ++v) state.trial_done = level_of_[v] != v;
  }

  /// Builds the cut sets [from, to) into the diagram; answers the action of
  /// the rule that stopped its walk, or go on.
  rules::action build(std::size_t to) {
    const std::size_t from = state.from;
    fault_ = {};
    const level_rows rows = sort_by_level(list, from, to, var_of, level_of_, fault_);
    // Drawn as the walk reaches the ends of rows; the drawing of the block's
    // last cut set waits for its reordering.
    last_in_walk_ = static_cast<long long>(to) - 3;
    per_node_ = top.is_constant() ? E::limits.growth_from_false_units : E::limits.growth_units;
    stopped_by_ = {};
    auto walk_block = [&](const node& t, std::size_t cap) { return walk(rows, from, t, cap); };
    net_cap_ = SIZE_MAX;
    state.net.watched = net_armed();
    if constexpr (!E::is_fallback) {
      if (state.net.watched) {
        state.net.nodes_at_start = bdd.live_nodes();
        net_cap_ = rules::net_walk_cap(state.net.nodes_at_start, from, to, E::limits);
      }
    }
    try {
      if constexpr (E::is_fallback) {
        auto walk_part = [&](std::size_t a, std::size_t b, const node& t, std::size_t cap) {
          cutset_fault none;
          return walk(sort_by_level(list, a, b, var_of, level_of_, none), a, t, cap);
        };
        auto fits_alone = [&](std::size_t a, std::size_t b, std::size_t steps) {
          try {
            cutset_fault none;
            head_diagram d(steps);
            return d.build(sort_by_level(list, a, b, var_of, level_of_, none));
          } catch (const std::bad_alloc&) {
            return false;
          }
        };
        const std::size_t held = bdd.nodes_in_use();
        const bool may_run_away = rules::block_may_run_away(
            state.block_rescued, from, state.rebuilt_until, schedule.blocks_after(from), vars);
        // Inside the first block, where the head grows fastest, a block that
        // may run away is walked and watched at every step.
        const bool on_its_own =
            !top.is_constant() && (from >= schedule.first_end() || !may_run_away);
        std::optional<node> added = rules::add_block<E>(
            bdd, top, from, from + rows.size(), on_its_own, held,
            rules::own_block_allowance(held, caps.own_block_floor, vars, E::limits),
            rules::runaway_cap(may_run_away, held, caps.runaway_floor, E::limits), state.own,
            walk_block, walk_part, fits_alone);
        if (!added) {
          // No sifting over this many variables pays any more.
          state.block_rescued = true;
          state.sifting.given_up = true;
          state.rebuilt_until = from;
          return {rules::action::build_again, {span_order(list, var_of, vars)}};
        }
        top = std::move(*added);
      } else {
        std::optional<node> walked = walk_block(top, SIZE_MAX);
        if (!walked) {
          if (stopped_by_ == rules::action::give_up_walk) return stopped_by_;
          if (stopped_by_ == rules::action::shorter_walk) {
            rules::net_walk_done(state.net, from, to, true);
            return stopped_by_;
          }
          charge();
          return rules::head_built_again(rebuild_.next(bdd, true));
        }
        top = std::move(*walked);
        if (net_armed()) rules::net_walk_done(state.net, from, to, false);
      }
    } catch (const engine::out_of_memory_error&) {
      // A walk of the whole list that runs out of memory has outgrown it
      // as well: walks into the diagram built so far may still fit.
      if (!state.one_pass) throw;
      return {rules::action::give_up_walk};
    }
    state.one_pass = false;
    return {};
  }

  /// The end of the block's walk: its work counted, a fault thrown (the cut
  /// sets before it drawn), the drawings up to the walk's last.
  void observe() {
    charge();
    if (fault_) {
      draw_(static_cast<long long>(fault_.position) - 2);
      const std::string place = cutset_place(fault_.position, ie_);
      if (fault_.what == cutset_fault::kind::empty) {
        throw run_error(place + " holds no basic event (it named only its initiating event)");
      }
      throw run_error("event '" + std::string(names_.name(fault_.event)) + "' of " + place +
                      " is not a BDD variable: it is not in the basic-event table");
    }
    draw_(last_in_walk_);
  }

  /// Does what a rule answered; `to` is the end of the block just built.
  /// Answers whether it was done: a sifting made, a head built again.
  bool act(const rules::action& a, std::size_t to = 0) {
    switch (a.kind) {
      case rules::action::go_on:
        return false;
      case rules::action::sift:
        return sift();
      case rules::action::undo_sifting:
        bdd.set_order(order_at_levels(level_of_));
        state.sifting.given_up = true;
        return true;
      case rules::action::change_order:
        keep_fewest_nodes(bdd, a.orders, level_of_);
        return true;
      case rules::action::weigh_again:
        if (std::optional<std::vector<std::uint32_t>> first =
                rebuild_.start(bdd, to, a.orders, level_of_)) {
          return act(rules::head_built_again(std::move(first)));
        }
        return false;
      case rules::action::build_again:
        top = bdd.false_node();
        bdd.set_order(a.orders.front());
        read_order();
        state.from = 0;
        return true;
      case rules::action::sift_now:
        E::reorder(bdd);
        return true;
      case rules::action::shorter_walk:
        // Its work stays counted; the next walk starts from the diagram in
        // hand, sifted.
        E::reorder(bdd);
        read_order();
        return true;
      case rules::action::give_up_walk:
        // Its work stays counted and its diagrams are let go.
        charge();
        if constexpr (E::independent_managers) {
          state.one_pass = rules::walk_whole_list_again<E>(bdd, *walks_);
          if (walks_->second_made()) read_order();
        }
        return true;
    }
    return false;
  }

  /// Sifts the diagram: the fallback where grown enough since the last
  /// sifting, CUDD once past its threshold; answers whether it did.
  bool sift() {
    if constexpr (E::is_fallback) {
      const std::uint64_t before = bdd.reorderings();
      E::reorder(bdd);
      return bdd.reorderings() != before;
    } else {
      return bdd.reorder_if_grown();
    }
  }

  /// The fallback's observation point at `to`: its count printed (for a
  /// part, kept), and the first point's nodes kept for the siftings.
  void print_observation(std::size_t to) {
    // `top` and the variables are all the construction holds here.
    if (part_ == nullptr) {
      std::cout << "Initiating reordering\n";
      std::cout << bdd.node_count(top) << "  nodes identified\n";
    } else {
      const auto k = static_cast<std::size_t>(
          std::lower_bound(part_->ends.begin(), part_->ends.end(), to) - part_->ends.begin());
      part_->table_nodes[k] = bdd.node_count(top);
      part_->diagram_nodes[k] = bdd.diagram_nodes(top);
    }
    if (state.sifting.first_observed_nodes == 0) {
      state.sifting.first_observed_nodes = bdd.nodes_in_use();
      state.sifting.first_observed_at = to;
    }
  }

  /// Whether the block ends the last part of a longer list (not sifted).
  bool part_ends(std::size_t to) const { return part_ != nullptr && to >= n; }

  /// The end of the block: the order read again if it changed, the block
  /// drawn, the next block from `to`.
  void end_block(std::size_t to) {
    if (bdd.reorderings() != reorderings_read_) read_order();
    draw_(static_cast<long long>(to) - 2);
    state.from = to;
  }

  /// The order of the moment, read where the manager changed it.
  void read_order() {
    reorderings_read_ = bdd.reorderings();
    for (std::uint32_t v = 0; v < vars; ++v) {
      level_of_[v] = bdd.level(v);
      var_at_level_[level_of_[v]] = bdd.var(v);
    }
  }

  /// Whether the walks are held to the growth net (rules/growth_net.h):
  /// CUDD's walks into the diagram from a given start, not those of a head
  /// built again.
  bool net_armed() const {
    return !E::is_fallback && start == start_order::given && !state.one_pass && !rebuild_.active();
  }

  std::span<const std::uint32_t> level_of() const { return level_of_; }
  order_rebuild<E>& rebuild() { return rebuild_; }
  bool stopped() const { return draw_.stopped(); }

  manager& bdd;
  const cutset_list& list;
  const std::span<const std::uint32_t> var_of;
  const std::size_t vars;
  const start_order start;
  const std::size_t n;
  const block_schedule schedule;
  construction_state state;
  node top;  // the diagram in hand, from the plan on

 private:
  // Every walk of the construction comes through here, with its own cap:
  // `walked` rows that begin at list position `first`. A rule asked as the
  // walk reaches the ends of rows may end it (`stopped_by_`).
  std::optional<node> walk(const level_rows& walked, std::size_t first, const node& t,
                           std::size_t cap) {
    auto report = [&](std::size_t rows_ended) {
      charge();
      if constexpr (E::independent_managers) {
        // `charge` has just read the live nodes.
        if (state.one_pass) {
          stopped_by_ = rules::one_pass(*walks_, first + rows_ended, live_before_,
                                        caps.one_pass_limit);
          if (stopped_by_ == rules::action::give_up_walk) return false;
        }
        if (rules::head_outgrown(live_before_, rebuild_.give_up_above())) return false;
        if (live_before_ > net_cap_) {
          stopped_by_ = {rules::action::shorter_walk};
          return false;
        }
      }
      draw_(std::min(static_cast<long long>(first + rows_ended) - 2, last_in_walk_));
      return true;
    };
    scratch_.cap_nodes(cap);
    return walk_cutsets<E>(bdd, walked, t, level_of_, std::span<const node>(var_at_level_), report,
                           scratch_);
  }

  // The walk's steps and the diagram's growth between the ends of rows are
  // counted as work, so that a long walk shows its work as it goes: the same
  // on every run, unlike the engine's cache lookups.
  void charge() {
    if constexpr (E::independent_managers) {
      bdd.charge(static_cast<double>(scratch_.steps() - steps_charged_));
      steps_charged_ = scratch_.steps();
      const std::size_t live = bdd.live_nodes();
      if (live > live_before_) bdd.charge(per_node_ * static_cast<double>(live - live_before_));
      live_before_ = live;
    }
  }

  Draw& draw_;
  const symbol_table& names_;
  std::string_view ie_;
  const construction_caps caps;
  part_observations* part_;
  // The order the next block is sorted by.
  std::vector<std::uint32_t> level_of_;
  std::vector<node> var_at_level_;
  std::uint64_t reorderings_read_ = 0;
  expansion_scratch<E> scratch_;
  std::uint64_t steps_charged_ = 0;
  std::size_t live_before_ = 0;
  double per_node_ = E::limits.growth_units;  // for the walk under way
  cutset_fault fault_;
  long long last_in_walk_ = 0;
  rules::action stopped_by_;
  std::size_t net_cap_ = SIZE_MAX;  // live nodes past which the walk under way is given up
  order_rebuild<E> rebuild_;
  std::optional<one_pass_walks> walks_;
};

}  // namespace mcsq::quantify::detail
