#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <numeric>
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
#include "analysis/quantify/appearance_order.h"
#include "analysis/quantify/level_rows.h"
#include "analysis/quantify/cheaper_of_two.h"
#include "analysis/quantify/shannon_expansion.h"
#include "analysis/quantify/span_order.h"

namespace mcsq::quantify {

/// Passes between two explicit reorderings of the fallback engine.
inline constexpr long long reorder_interval = 300;

/// Blocks still to come, per variable, from which the fallback engine sifts
/// once the diagram has doubled since the last sifting rather than grown
/// fourfold. A sifting costs about 80 ns per node and variable (64 to 97
/// measured over 61 to 529 variables); each block after it walks the
/// diagram, at about 125 ns per node, so a sifting that takes off a good part
/// of the diagram pays for itself within about a block per variable. On
/// 423,002 cut sets over 319 variables (1,410 blocks) the diagram then stayed
/// under 35,000 nodes instead of growing to 160,000, and the construction
/// took 3 to 5 s instead of 35 to 43 s; lists of fewer blocks than variables
/// sift as before.
inline constexpr std::size_t resift_blocks_per_variable = 1;

/// Cut sets in the first walk; each later walk takes as many as all before
/// it, up to `longest_walk` and to the end of the fallback engine's first
/// block. The first walk starts from FALSE, where nothing absorbs the
/// branches of the expansion: a long one passes through diagrams far larger
/// than its result (1,000 cut sets of a plant list: 207,000 nodes on the way
/// to 6,000; the first 302 of a 5,000-cut-set list: two thirds of its
/// construction on the fallback engine, against a fiftieth in walks of 100
/// and 200).
inline constexpr std::size_t first_walk = 100;

/// Cut sets in the longest walk. A walk's memo holds a node for every pair
/// of a range of its cut sets and a node of the diagram that meets it, so it
/// grows with the walk: the complete list of 4 trains of 25 components
/// (390,625 cut sets, a diagram of 200 nodes) took 1.1 million entries and
/// 185 MB in a walk of 195,000 cut sets, and 48 MB in walks of at most
/// 32,768, in no more time.
inline constexpr std::size_t longest_walk = 32768;

/// Cut sets built before that engine settles its variable order: at the end
/// of the walk that reaches them.
inline constexpr std::size_t order_trial = 800;

/// Growth of the diagram, from one doubling of the cut sets built to the
/// next, that marks its order as a bad one for the rest of the list: an
/// order that suits the list lets the diagram grow a few times for twice the
/// cut sets (at most 4.6 times on the generated and published lists
/// measured), one that does not lets it grow tenfold or more (33 times).
inline constexpr std::size_t runaway_growth = 8;

/// Work units per node that the diagram gains between two ends of rows, on
/// an engine that counts the work of two constructions (a step of the walk
/// is one unit). Over the published and generated lists, 16 chose the
/// faster construction more often than 1 or 4, as often as 64.
inline constexpr double growth_units = 16.0;

/// Work units per node gained in a walk from FALSE, where nothing of an
/// earlier diagram is walked with the cut sets: traced, such a walk made its
/// nodes in about 400 ns each (the whole of 423,002 cut sets: 6.3·10^5 nodes
/// gained, 0.36 s), where walks into a diagram took up to 4 µs a node gained.
/// With `growth_units` there too, the walk of a whole list at once counted
/// five times its share of the time.
inline constexpr double growth_from_false_units = 4.0;

/// Live nodes up to which the construction from the least-span order first
/// takes the whole list in one walk from FALSE. A list in falling
/// probability whose cut sets share their events in that order stays small
/// on the way (423,002 cut sets over 319 variables: at most 1.8·10^5 nodes,
/// in a third of a second, where walks into the diagram built so far took
/// seconds); a list whose head alone makes a large diagram does not (1,000
/// cut sets of a plant list: 207,000 nodes on the way to 6,000), and the
/// walk is given up at this size for walks into the diagram, with sifting.
inline constexpr std::size_t one_pass_nodes = std::size_t{1} << 18;

/// Live nodes per variable up to which that walk goes on, where that is more
/// than `one_pass_nodes`. Given up, the list is built again in walks into
/// the diagram, with sifting, and a sifting costs about as much per node and
/// variable as the walk spends on a node it makes: over many variables the
/// way back costs more than a larger diagram on the way. Measured in whole
/// runs of the paired constructions: 8,001 published cut sets over 529
/// variables, with the BE table shuffled or sorted by name, reached 360,790
/// nodes on the way and took 0.5 to 0.7 s in one walk, against 1.5 to 3.8 s
/// given up at 2^18 (a sifting of 343,655 nodes took most of it); the four
/// published lists as one file of four IEs took 2.7 to 3.2 s against 4.2 to
/// 4.5 s. At 2^12 a node per variable, generated plant lists over 160 to 204
/// variables took up to 1.5 times as long; at 2^10 they are under the floor.
inline constexpr std::size_t one_pass_nodes_per_variable = std::size_t{1} << 10;

/// Live nodes up to which the walk of the whole list from FALSE goes on, for
/// a list over `variables` variables.
constexpr std::size_t one_pass_limit_for(std::size_t variables) {
  return std::max(one_pass_nodes, variables * one_pass_nodes_per_variable);
}

/// Live nodes at which the construction from the least-span order sifts
/// first once its walk of the whole list has outgrown `one_pass_limit_for` its
/// variables, the given construction's 2^18 otherwise. That order has let the diagram grow
/// past 2^18 nodes on the way already. Measured in whole runs of the paired
/// constructions against 2^18: a plant list of 14,000 cut sets with its BE
/// table shuffled 9.5 s → 4.1 s, one of 50,000 8.8 → 8.3 s, 46,188 published
/// cut sets with the table shuffled 15.4 → 8.0 s; 2^12 took that list to
/// 1.0 s but a plant list of 20,000 from 13 to 26 s.
inline constexpr std::size_t after_one_pass_sifting = std::size_t{1} << 16;

/// Largest diagram whose order is tried again: a trial builds the diagram
/// in each order, and a bad order may hold it in many times the nodes, so
/// trials are kept to diagrams far below the size at which the engine's own
/// sifting starts.
inline constexpr std::size_t largest_retried = std::size_t{1} << 16;

/// Nodes times variables up to which the rescue of a runaway order changes
/// the order of the diagram in place; a larger diagram is built again in
/// each order (`order_rebuild`). A change of order costs about a node and
/// variable's worth of swaps where the orders are alike, and without bound
/// where it passes through orders that hold the diagram in many times its
/// nodes, as the way to a shuffled BE table's order does: 31,242 nodes over
/// 529 variables took 0.05 s to a good order and over 40 s to a shuffled
/// one; under 65,536 nodes over 61 variables, over 60 s.
inline constexpr std::size_t largest_rescue_shuffle = std::size_t{1} << 16;

/// Nodes that a block of the fallback engine expanded on its own may add to
/// its node table, at least (plus four per variable). A block is first
/// expanded from FALSE and OR-ed into the diagram by the engine; past a
/// quarter of the table's nodes at the block's start, or this floor when
/// that is more, it is given up and walked with the diagram instead. On
/// lists in falling probability the cut sets of a block share their events
/// and stay small on their own (423,002 cut sets: on average 3 % of the
/// diagram), and the walk with the diagram costs more than the engine's OR
/// as a rule (that list 4.9 → 4.0 s, with its BE table shuffled 9.2 → 5.9 s);
/// on a plant list a block alone may make a diagram many times the size of
/// the diagram with it. Where a block may run away (`runaway_block_nodes`)
/// the engine's OR, which cannot be stopped, is held to the walk's cap once
/// it ends; inside the first block such a block is walked. Expanded on its
/// own there too: 8,001 cut sets over 529 variables 1.3 → 0.6 s, 423,002 cut
/// sets 3.7 → 2.0 s (at half the table in the engine's operator caches; at a
/// quarter its OR lost the pairs it needed, a block of 1,200 nodes into a
/// diagram of 27,000 took 8.9 s).
inline constexpr std::size_t own_block_nodes = 2048;

/// Parts of a block that outgrew its budget on its own, each then expanded
/// on its own under the same budget: on a list in falling probability the
/// block's expansion from FALSE passes through diagrams far larger than its
/// result, and a quarter of it mostly keeps to the budget, where walking the
/// block with the diagram costs 20 to 50 times the expansion and OR (46,188
/// published cut sets: 0.84 → 0.60 s, with the BE table shuffled 3.9 →
/// 1.4 to 1.9 s; a plant list of 14,000 cut sets, whose quarters outgrow it
/// too, 2.3 → 2.6 s of processor time). The rest of the block from the first
/// quarter that outgrows it is walked with the diagram.
inline constexpr std::size_t quarters_of_a_block = 4;

/// Blocks walked with the diagram, at most, after a block expanded on its
/// own was given up: 1 after the first, then twice as many after each
/// further one in a row, so that a list whose blocks blow up on their own
/// pays for its attempts a few times only.
inline constexpr std::size_t longest_walk_back = 1024;

/// Nodes of the fallback engine's table from which a block that has let it
/// grow `runaway_growth` times over its start has run away, while fewer
/// blocks of 300 are to come than there are variables: a sifting fitted to
/// the head of a list may hold the rest in a diagram of millions of nodes
/// (8,001 cut sets over 529 variables with their BE table shuffled: from
/// 22,000 nodes to 14 million within 70 cut sets), and no sifting over that
/// many variables pays before the end. The cut sets before the block are then
/// built again in the list's least-span order, the siftings stop and the
/// block is walked again, once per construction. Over the published and
/// generated lists measured, a block that did not run away grew the table
/// at most 3.9 times where it passed this size.
inline constexpr std::size_t runaway_block_nodes = std::size_t{1} << 16;

/// Nodes from which the fallback engine sifts inside its first block, at the
/// end of its walks of 100 and 200 cut sets, while at least as many blocks
/// are to come as there are variables. A head that makes a diagram this large
/// is in a bad order, and it only grows until the first observation point:
/// 46,188 cut sets over 61 variables with their BE table shuffled reached
/// 79,000 nodes after 100 cut sets and 675,000 after 302, where the sifting
/// left 568.
inline constexpr std::size_t early_sifting_nodes = std::size_t{1} << 16;

/// Blocks per variable that a sifting of the fallback engine costs, about:
/// the blocks after it walk the diagram it leaves, and a sifting moves every
/// variable through every level of that diagram. A sifting is left out where
/// the blocks still to come, walking the diagram grown on at the rate it grew
/// per block since the last sifting, would cost less than that
/// (`sifting_may_pay`): near the end of a long list whose diagram grows
/// slowly, the sifting of 181,000 nodes over 319 variables 20 blocks before
/// the end of 1,410 took 11.9 s and left 135,000, where the blocks to come
/// took well under a second. At 0.64 (80 ns per node and variable a sifting,
/// 125 per node a walk of a block) a generated list of 14,000 cut sets with
/// its BE table shuffled took 4.6 to 4.9 s against 3.3 s: its diagram grew
/// eightfold over the last 12 blocks of an IE, and the blocks cost more per
/// node than that.
inline constexpr double sifting_blocks_per_variable = 0.25;

/// Whether a sifting of the fallback engine may still pay for itself, with
/// `blocks_left` blocks of the list to come and the diagram grown
/// `growth_per_block` times a block since the last sifting, over `variables`
/// variables: whether the blocks to come, each walking a diagram grown on at
/// that rate, cost `sifting_blocks_per_variable` blocks per variable or more.
inline bool sifting_may_pay(double growth_per_block, std::size_t blocks_left,
                            std::size_t variables) {
  const double needed = sifting_blocks_per_variable * static_cast<double>(variables);
  const double growth = std::max(1.0, growth_per_block);
  double walked = 0.0, size = 1.0;
  for (std::size_t k = 0; k < blocks_left && walked < needed; ++k) {
    size *= growth;
    walked += size;
  }
  return walked >= needed;
}

namespace detail {

inline std::string cutset_place(std::size_t position, std::string_view ie) {
  std::string place = "BDD cut set #" + std::to_string(position + 1);
  if (!ie.empty()) place += " of initiating event '" + std::string(ie) + "'";
  return place;
}

/// The variable at each level, from the level of each variable.
inline std::vector<std::uint32_t> order_at_levels(std::span<const std::uint32_t> level_of) {
  std::vector<std::uint32_t> order(level_of.size());
  for (std::uint32_t v = 0; v < level_of.size(); ++v) order[level_of[v]] = v;
  return order;
}

/// The order tried after `order_trial` cut sets: the list's appearance
/// order. The BE table's order is often a good one, but a tool may write it
/// in no useful order; the cut sets name the events of a failure path
/// together.
inline std::vector<std::vector<std::uint32_t>> trial_candidates(
    const cutset_list& cuts, std::span<const std::uint32_t> var_of, std::size_t vars) {
  return {appearance_order(cuts, var_of, vars)};
}

/// The orders tried for a diagram whose order has let it run away, the BE
/// table's first, then the appearance order. How well an order fits the
/// head of a list says little about the rest (a list of 8,001 cut sets over
/// 529 variables: the appearance order held 928 nodes against 1,027 after
/// 800 cut sets, and 31,242 against 6,888 after 3,200), so the choice made
/// early is made again once the growth shows it was wrong.
inline std::vector<std::vector<std::uint32_t>> rescue_candidates(
    const cutset_list& cuts, std::span<const std::uint32_t> var_of, std::size_t vars) {
  std::vector<std::uint32_t> table(vars);
  std::iota(table.begin(), table.end(), 0u);
  return {std::move(table), appearance_order(cuts, var_of, vars)};
}

/// Moves the diagram built so far to whichever of the order in use and
/// `candidates` holds it in the fewest nodes, the first of them on a tie
/// (the order in use first), changing its order in place.
template <class Manager>
void keep_fewest_nodes(Manager& bdd, const std::vector<std::vector<std::uint32_t>>& candidates,
                       std::span<const std::uint32_t> level_of) {
  const std::vector<std::uint32_t> in_use = order_at_levels(level_of);
  std::vector<std::uint32_t> best = in_use;
  std::size_t in_best = bdd.node_count();
  for (const auto& candidate : candidates) {
    if (candidate == in_use) continue;
    bdd.set_order(candidate);
    if (bdd.node_count() < in_best) {
      in_best = bdd.node_count();
      best = candidate;
    }
  }
  bdd.set_order(best);
}

/// Chooses among variable orders for the head of the list built so far by
/// the nodes it takes in each, as `keep_fewest_nodes` does, but
/// building the head again from FALSE in each order instead of changing the
/// order of the diagram: CUDD's change of order may pass through diagrams of
/// many times its size and cannot be stopped meanwhile (the head of 46,188
/// published cut sets with their BE table shuffled: 13.8 s from 210,103
/// nodes over 61 variables; 3,200 cut sets over 529 variables, from 31,242
/// nodes to a shuffled table's order: over 40 s), where a walk counts its
/// work as it goes and stops when told. The first order of the fewest nodes
/// wins, the one in use first; a build that passes `runaway_growth` times
/// the nodes of the best so far is given up as a loser.
template <bdd_engine E>
class order_rebuild {
 public:
  /// Starts comparing the order in use, which holds `top`, the head of
  /// `head` cut sets, with `candidates` in turn. Answers whether the head is
  /// to be built again (`top` let go, the order set); false when every
  /// candidate is the order in use.
  bool start(typename E::manager& bdd, typename E::node& top, std::size_t head,
             const std::vector<std::vector<std::uint32_t>>& candidates,
             std::span<const std::uint32_t> level_of) {
    best_ = order_at_levels(level_of);
    best_nodes_ = bdd.node_count();
    left_.clear();
    for (auto c = candidates.rbegin(); c != candidates.rend(); ++c) {
      if (*c != best_) left_.push_back(*c);
    }
    if (left_.empty()) return false;
    head_ = head;
    final_ = false;
    build_next(bdd, top);
    return true;
  }

  /// At the end of the head's build, or where it was given up (`outgrown`):
  /// answers whether the head is to be built again, in the next candidate or
  /// in the order chosen; false once it is built in that order.
  bool next(typename E::manager& bdd, typename E::node& top, bool outgrown) {
    if (final_) {
      head_ = 0;
      return false;
    }
    if (!outgrown && bdd.node_count() < best_nodes_) {
      best_ = trying_;
      best_nodes_ = bdd.node_count();
    }
    if (!left_.empty()) {
      build_next(bdd, top);
      return true;
    }
    if (!outgrown && best_ == trying_) {
      head_ = 0;
      return false;
    }
    final_ = true;
    top = bdd.false_node();
    bdd.set_order(best_);
    return true;
  }

  bool active() const noexcept { return head_ != 0; }
  /// The cut sets of the head; 0 when no comparison is under way.
  std::size_t head() const noexcept { return head_; }
  /// Live nodes past which the build under way is given up.
  std::size_t give_up_above() const noexcept {
    return active() && !final_ ? runaway_growth * best_nodes_ : SIZE_MAX;
  }

 private:
  void build_next(typename E::manager& bdd, typename E::node& top) {
    trying_ = std::move(left_.back());
    left_.pop_back();
    top = bdd.false_node();
    bdd.set_order(trying_);
  }

  std::size_t head_ = 0;
  std::vector<std::vector<std::uint32_t>> left_;  // the next one last
  std::vector<std::uint32_t> trying_, best_;      // the variable at each level
  std::size_t best_nodes_ = 0;
  bool final_ = false;  // building the head in the order chosen
};

}  // namespace detail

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
/// given up, and the list is built again in walks into the diagram. The
/// trial of the appearance order at `order_trial` cut sets changes the
/// order of a diagram of up to `shuffled_trial_limit` nodes, and builds a
/// larger one again (`order_rebuild`); the rescue of a runaway order does
/// the same past `rescue_shuffle_limit` nodes times variables. On the
/// fallback engine a block runs away past `runaway_floor` nodes (and
/// `runaway_growth` times its start), and one expanded on its own may add
/// its table's nodes over four, or `own_block_floor` plus four per variable
/// when that is more.
template <bdd_engine E, class Draw>
typename E::node build_top(typename E::manager& bdd, const cutset_list& bdd_mcs,
                           std::span<const std::uint32_t> var_of, std::size_t vars,
                           start_order start, Draw& draw_up_to, const symbol_table& names,
                           std::string_view ie, std::size_t one_pass_limit = one_pass_nodes,
                           std::size_t shuffled_trial_limit = largest_retried,
                           std::size_t rescue_shuffle_limit = largest_rescue_shuffle,
                           std::size_t runaway_floor = runaway_block_nodes,
                           std::size_t own_block_floor = own_block_nodes) {
  using node = typename E::node;
  constexpr bool py_flag = E::is_fallback;
  constexpr auto interval = static_cast<std::size_t>(reorder_interval);
  const std::size_t n = bdd_mcs.size();

  if (start == start_order::least_span) {
    // Counted as it goes, at a hundredth of a unit per event read.
    std::uint64_t counted = 0;
    auto keep_going = [&](std::uint64_t visits) {
      if constexpr (E::independent_managers) {
        bdd.charge(static_cast<double>(visits - counted) / 100.0);
      }
      counted = visits;
      return !draw_up_to.stopped();
    };
    bdd.set_order(span_order(bdd_mcs, var_of, vars, keep_going));
    if (draw_up_to.stopped()) throw run_error("BDD construction stopped");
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

  node top = bdd.false_node();
  expansion_scratch<E> scratch;
  // Steps are counted as work as the walk reaches the ends of rows, so that
  // a long walk shows its work as it goes.
  std::uint64_t steps_charged = 0;
  // The fallback engine's first sifting, and whether its siftings stopped.
  bool sifted_once = false, sifting_given_up = false;
  // The end of the walk after which the fallback engine last sifted.
  std::size_t last_sifted_at = 0;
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
  double per_node = growth_units;  // for the walk under way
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
  bool trial_done = false, rescuing = false;
  auto after_trial = [&] {
    nodes_at_check = bdd.node_count();
    next_check = 2 * order_trial;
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
  for (std::size_t from = 0; from < n;) {
    // A construction told to stop touches the list no more.
    if (draw_up_to.stopped()) throw run_error("BDD construction stopped");
    // The fallback engine is observed at its reordering passes; the CUDD
    // engine reorders between walks of growing length.
    const std::size_t walk_end = from == 0 ? first_walk : from + std::min(from, longest_walk);
    std::size_t to = one_pass ? n : walk_end;
    if (py_flag) {
      to = from < interval + 2 ? std::min(walk_end, interval + 2) : from + interval;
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
        if (one_pass && live_before > one_pass_limit) throw one_pass_outgrown{};
        if (live_before > rebuild.give_up_above()) throw order_outgrown{};
      }
      draw_up_to(std::min(static_cast<long long>(first + rows_ended) - 2, last_in_walk));
    };
    per_node = top.is_constant() ? growth_from_false_units : growth_units;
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
                                (n - from) / interval < vars;
      const std::size_t runaway_cap =
          may_run_away ? std::max(runaway_floor, runaway_growth * held) : SIZE_MAX;
      // The engine's OR of the two cannot be stopped, so a block that may
      // run away is held to the walk's cap once it is joined; inside the
      // first block, where the head grows fastest, it is walked and watched
      // at every step.
      const bool on_its_own = !top.is_constant() && (from >= interval + 2 || !may_run_away);
      const std::size_t own_allowance = std::max(held / 4, own_block_floor + 4 * vars);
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
        for (std::size_t k = 0; k < quarters_of_a_block; ++k) {
          const std::size_t a = from + (end - from) * k / quarters_of_a_block;
          const std::size_t b = from + (end - from) * (k + 1) / quarters_of_a_block;
          if (a == b) continue;
          try {
            const node own =
                walk_part(a, b, bdd.false_node(), fallback.nodes_in_use() + own_allowance);
            sum = join(sum, own);
          } catch (const expansion_outgrown&) {
            if (k == 0) {
              const std::size_t doubled = std::size_t{1} << std::min<std::size_t>(own_misses, 20);
              walk_back = std::min(longest_walk_back, doubled);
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
      // Its work stays counted; the diagrams of the walk are let go.
      one_pass = false;
      charge_steps();
      charge_growth();
      if constexpr (E::independent_managers) bdd.sift_from(after_one_pass_sifting);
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
      if (to < interval + 2 && to > rebuilt_until && !sifting_given_up &&
          bdd.nodes_in_use() >= early_sifting_nodes && (n - to) / interval >= vars) {
        const std::uint64_t before = bdd.reorderings();
        E::reorder(bdd);
        if (bdd.reorderings() != before) {
          sifted_once = true;
          last_sifted_at = to;
        }
      }
    }
    // The pass of list position to − 1 reorders when it is the 301st, 601st, ...
    if (py_flag && to > rebuilt_until && to - 1 >= interval + 1 && (to - 2) % interval == 0) {
      std::cout << "Initiating reordering\n";
      if constexpr (py_flag) {
        // `top` and the variables are all the construction holds here.
        std::cout << bdd.node_count(top) << "  nodes identified\n";
        // While many blocks are still to come, a sifting pays sooner.
        const std::size_t blocks_left = (n - to) / interval;
        bdd.sift_at_growth(blocks_left >= resift_blocks_per_variable * vars ? 2 : 4);
        // Once sifted, a sifting is left out where it can no longer pay.
        bool may_pay = true;
        if (sifted_once && bdd.sifted_to() > 0 && to > last_sifted_at) {
          const double blocks_since =
              std::max(1.0, static_cast<double>(to - last_sifted_at) / static_cast<double>(interval));
          const double grown = static_cast<double>(bdd.nodes_in_use()) /
                               static_cast<double>(bdd.sifted_to());
          may_pay = sifting_may_pay(std::pow(grown, 1.0 / blocks_since), blocks_left, vars);
        }
        if (!sifting_given_up && may_pay) {
          const std::uint64_t before = bdd.reorderings();
          E::reorder(bdd);
          if (bdd.reorderings() != before) {
            last_sifted_at = to;
            // A first sifting that leaves more than half the diagram, with
            // fewer blocks to come than variables, cannot pay for itself.
            if (!sifted_once && blocks_left < vars && 2 * bdd.sifted_to() > bdd.sifted_from()) {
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
      } else if (!trial_done && from < order_trial && to >= order_trial && to < n) {
        trial_done = true;
        if (bdd.node_count() <= shuffled_trial_limit) {
          keep_fewest_nodes(bdd, trial_candidates(bdd_mcs, var_of, vars), level_of);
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
        if (nodes > runaway_growth * nodes_at_check && nodes < largest_retried) {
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
/// and that order holds it in fewer nodes. On a list of more than
/// `first_walk` cut sets that this construction does not build within
/// `second_after` units of counted work, a second one starts on a thread of
/// its own (as soon as the first's pace shows it will not), in a manager of
/// its own, from the list's `span_order` (the whole
/// list in one walk while its diagram stays under `one_pass_limit_for` its
/// variables); the one
/// that needs less counted work (`cheaper_of_two`) gives the result, the
/// other is stopped. The fallback engine (no automatic
/// reordering) is observed at its reordering passes, so it takes the list in
/// blocks that end at the 301st cut set after the first and at every 300th
/// after that (the first block in walks of growing length, like the other
/// engine's): there `top` is the disjunction of the cut sets so far, the
/// manager's node count is printed and the engine's `reorder` runs, and a
/// node table grown far past the diagram is made again for it alone
/// (`compacted`, which numbers the variables by level there). A first
/// sifting that leaves more than half the diagram while fewer blocks are to
/// come than there are variables is undone, and the siftings stop: it cannot
/// pay for itself, and the order it leaves is fitted to the head of the list
/// (8,001 cut sets over 529 variables: 4.2 s with every sifting, 2.0 s with
/// the first one kept, 1.4 s with it undone). A block is expanded on its own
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
template <bdd_engine E>
std::pair<typename E::manager, typename E::node> create_bdd(const cutset_list& bdd_mcs,
                                                            std::span<const symbol> be_list,
                                                            const symbol_table& names,
                                                            std::string_view ie = {}) {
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

  const auto build = [&](typename E::manager& m, start_order start, auto& draw_up_to) {
    return detail::build_top<E>(m, bdd_mcs, std::span<const std::uint32_t>(var_of),
                                declared.size(), start, draw_up_to, names, ie,
                                one_pass_limit_for(declared.size()));
  };
  detail::progress_drawing drawing{static_cast<long long>(n)};
  typename E::node top;
  if constexpr (E::independent_managers) {
    // Set up as the first one was, when the second construction starts.
    const auto make_second = [&] {
      typename E::manager second;
      second.configure(true);
      second.reorder_if_grown();
      second.declare(std::span<const std::string_view>(declared));
      return second;
    };
    top = n > first_walk ? cheaper_of_two<E>(bdd, make_second, build, drawing, second_after,
                                             static_cast<long long>(n))
                         : build(bdd, start_order::given, drawing);
  } else {
    top = build(bdd, start_order::given, drawing);
  }

  std::cout << "BDD generated  " << timestamp() << '\n';
  std::cout << bdd.text() << '\n';
  return {std::move(bdd), std::move(top)};
}

}  // namespace mcsq::quantify
