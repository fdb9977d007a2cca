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
#include "analysis/quantify/construction.h"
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


/// Draws the progress counts up to a given one, each once, in order.
struct progress_drawing {
  long long total;
  long long next = 0;  // the next count to draw
  void operator()(long long last) {
    for (; next <= last; ++next) progress(next, total);
  }
  static bool stopped() { return false; }
};

/// ORs the cut sets of `bdd_mcs` into FALSE in `bdd`, whose variables are
/// declared: the walks, the reorderings and the observation points of
/// `create_bdd`, with the progress counts handed to `draw_up_to(last)` (the
/// counts up to `last` are due; it may throw to end the construction, and
/// `draw_up_to.stopped()` tells that it will) and the faults thrown as
/// run_error.
/// `var_of[s]` is the variable index of symbol s (or `not_a_variable`).
/// The loop plans the start, then builds block after block (`construction`),
/// observes it and asks the rules (rules/, in the order of the table in
/// doc/construction.md) what to do, and does it. The caps are those of the
/// rules (`construction_caps`): the walk of the whole list from the
/// least-span order (`one_pass_limit`), the change of order in place of the
/// order trial (`shuffled_trial_limit`), the fallback's runaway
/// block (`runaway_floor`) and block on its own (`own_block_floor`). With
/// `part`, the list is a part of a longer one, built on a table of its own:
/// its blocks end at `part->ends`, where it keeps the counts instead of
/// printing them, and it is not sifted at its end. The fallback's start is
/// chosen by heads of `trial_cutsets` cut sets (`start_from_least_span`); 0
/// keeps the BE table's order.
template <engine::bdd_engine E, class Draw>
typename E::node build_top(typename E::manager& bdd, const cutset_list& bdd_mcs,
                           std::span<const std::uint32_t> var_of, std::size_t vars,
                           start_order start, Draw& draw_up_to, const symbol_table& names,
                           std::string_view ie,
                           std::size_t one_pass_limit = E::limits.one_pass_nodes,
                           std::size_t shuffled_trial_limit = E::limits.largest_retried,
                           std::size_t runaway_floor = E::limits.runaway_block_nodes,
                           std::size_t own_block_floor = E::limits.own_block_nodes,
                           part_observations* part = nullptr,
                           std::size_t trial_cutsets = E::limits.start_trial_cutsets) {
  using rules::action;
  construction<E, Draw> c(bdd, bdd_mcs, var_of, vars, start, draw_up_to, names, ie,
                          {one_pass_limit, shuffled_trial_limit,
                           runaway_floor, own_block_floor},
                          part);
  construction_state& s = c.state;
  const block_schedule& blocks = c.schedule;
  const std::size_t n = bdd_mcs.size();
  c.plan(trial_cutsets);
  while (s.from < n) {
    // A construction told to stop touches the list no more.
    if (c.stopped()) throw run_error("BDD construction stopped");
    std::size_t to = blocks.end_of_block(s.from, s.one_pass, s.rebuilt_until);
    if (c.net_armed()) to = rules::net_walk_end(s.net, s.from, to, E::limits);
    // A rule that stops the walk: the walk given up, or the head built again.
    if (const action stopped = c.build(to); stopped != action::go_on) {
      c.act(stopped);
      continue;
    }
    c.observe();
    if constexpr (E::is_fallback) {
      const std::size_t left = blocks.blocks_after(to);
      if (to > s.rebuilt_until && blocks.observed_at(to)) {
        c.print_observation(to);
        bdd.sift_at_growth(rules::resift_growth(left, vars, E::limits));
        const double since = to > s.sifting.last_at ? blocks.blocks_between(s.sifting.last_at, to) : 0;
        if (c.act(rules::sifting_at_growth(s.sifting, to, since, bdd.nodes_in_use(),
                                           bdd.sifted_to(), left, vars, c.part_ends(to),
                                           E::limits))) {
          s.sifting.last_at = to;
          c.act(rules::first_sifting(s.sifting, bdd.sifted_from(), bdd.sifted_to(),
                                     blocks.blocks_between(s.sifting.first_observed_at, to), left,
                                     vars, E::limits));
          s.sifting.once = true;
        }
      }
    } else if (start == start_order::given) {
      action a;
      bool chosen = false;  // the order trial's choice made here
      if (c.rebuild().active() && to == c.rebuild().head()) {
        a = rules::head_built_again(c.rebuild().next(bdd, false));
        chosen = true;
      } else if (rules::order_trial_due(s.trial_done, s.from, to, n, E::limits)) {
        s.trial_done = chosen = true;
        const std::size_t nodes = bdd.node_count();
        auto candidates = trial_candidates(bdd_mcs, var_of, vars);
        // Tried in place, a candidate whose head is far larger costs its diagram twice.
        if (nodes <= shuffled_trial_limit) {
          candidates = without_far_larger_heads(std::move(candidates), bdd_mcs, to, var_of,
                                                c.level_of(), nodes, E::limits);
        }
        a = rules::order_trial(nodes, shuffled_trial_limit, std::move(candidates));
      }
      if (c.act(a, to) && a.starts_over()) continue;
      if (!chosen && a == action::go_on) {
        c.act(rules::sifting_on_growth(s.net, bdd.live_nodes(), to, n, E::limits));
      }
      c.act(rules::sifting_between_walks(to, n, chosen));
    } else {
      c.act(rules::sifting_between_walks(to, n, false));
    }
    c.end_block(to);
  }
  return std::move(c.top);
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
/// makes the diagram so far smaller (not where the construction started
/// from an order computed from the list's own events, which has weighed
/// that order already). On a list of up to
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
/// manager's node count is printed and the engine's `reorder` runs. A first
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
/// either way. The progress bar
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
          E::limits.runaway_block_nodes,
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
                                    E::limits.largest_retried,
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

