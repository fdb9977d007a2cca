#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

// The rules by which a cut-set list is built into its BDD: the lengths of the
// walks, the fallback engine's blocks and siftings, and the sizes at which an
// order is tried again or given up, each with the figures it was chosen by.

namespace mcsq::quantify {

/// Passes between two explicit reorderings of the fallback engine.
inline constexpr long long reorder_interval = 300;

/// Blocks still to come, per variable, from which the fallback engine sifts
/// once the diagram has doubled since the last sifting rather than grown
/// fourfold. A sifting costs about 80 ns per node and variable; each block
/// after it walks the diagram, at about 125 ns per node, so a sifting that
/// takes off a good part of the diagram pays for itself within about a block
/// per variable: a long list whose diagram keeps growing stays several
/// times smaller, and ten times faster, when sifted at each doubling.
inline constexpr std::size_t resift_blocks_per_variable = 1;

/// Cut sets in the first walk; each later walk takes as many as all before
/// it, up to `longest_walk` and to the end of the fallback engine's first
/// block. The first walk starts from FALSE, where nothing absorbs the
/// branches of the expansion: a long one passes through diagrams tens of
/// times larger than its result, and short first walks keep the head's
/// share of the construction small.
inline constexpr std::size_t first_walk = 100;

/// Cut sets in the longest walk. A walk's memo holds a node for every pair
/// of a range of its cut sets and a node of the diagram that meets it, so it
/// grows with the walk: on long lists with small diagrams, walks capped here
/// took a quarter of the memory of unbounded ones, in no more time.
inline constexpr std::size_t longest_walk = 32768;

/// Cut sets built before that engine settles its variable order: at the end
/// of the walk that reaches them.
inline constexpr std::size_t order_trial = 800;

/// Growth of the diagram, from one doubling of the cut sets built to the
/// next, that marks its order as a bad one for the rest of the list: an
/// order that suits the list lets the diagram grow a few times for twice the
/// cut sets (at most 4.6 times, measured), one that does not lets it grow
/// tenfold or more.
inline constexpr std::size_t runaway_growth = 8;

/// Work units per node that the diagram gains between two ends of rows, on
/// an engine that counts the work of two constructions (a step of the walk
/// is one unit). 16 chose the faster construction more often than 1 or 4,
/// as often as 64.
inline constexpr double growth_units = 16.0;

/// Work units per node gained in a walk from FALSE, where nothing of an
/// earlier diagram is walked with the cut sets: traced, such a walk made its
/// nodes in about 400 ns each, where walks into a diagram took up to 4 µs a
/// node gained; with `growth_units` there too, the walk of a whole list at
/// once counted five times its share of the time.
inline constexpr double growth_from_false_units = 4.0;

/// Live nodes up to which the construction from the least-span order first
/// takes the whole list in one walk from FALSE. A list in falling
/// probability whose cut sets share their events in that order stays small
/// on the way, and one walk takes a fraction of the time of walks into the
/// diagram built so far; a list whose head alone makes a large diagram does
/// not, and the walk is given up at this size for walks into the diagram,
/// with sifting.
inline constexpr std::size_t one_pass_nodes = std::size_t{1} << 18;

/// Live nodes per variable up to which that walk goes on, where that is more
/// than `one_pass_nodes`. Given up, the list is built again in walks into
/// the diagram, with sifting, and a sifting costs about as much per node and
/// variable as the walk spends on a node it makes: over many variables the
/// way back costs more than a larger diagram on the way (two to five times
/// the time, measured); at 2^12 lists over 160 to 200 variables took up to
/// 1.5 times as long.
inline constexpr std::size_t one_pass_nodes_per_variable = std::size_t{1} << 10;

/// Live nodes up to which the walk of the whole list from FALSE goes on, for
/// a list over `variables` variables.
constexpr std::size_t one_pass_limit_for(std::size_t variables) {
  return std::max(one_pass_nodes, variables * one_pass_nodes_per_variable);
}

/// Growth over the walk of the whole list from FALSE in the least-span order
/// past which the same walk in the order that FORCE reaches from its other
/// start is given up, the live nodes of each compared where they had reached
/// as many rows. From the BE table's order and from the appearance order,
/// FORCE often ends at spans within a fraction of a percent of each other
/// whose diagrams differ many times over, so the other start is walked too;
/// where it outgrows the limit as well, it holds twice the first's nodes
/// early on as a rule, and this check gives it up within a few hundredths of
/// a second instead of a walk as long as the first.
inline constexpr std::size_t other_start_growth = 2;

/// Live nodes at which the construction from the least-span order sifts
/// first once its walk of the whole list has outgrown `one_pass_limit_for` its
/// variables, the given construction's 2^18 otherwise: that order has let the
/// diagram grow past 2^18 nodes on the way already, and an earlier sifting
/// halved such runs, where one at 2^12 doubled others.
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
/// nodes, as the way to a BE table in no useful order does (tens of
/// seconds from a few ten thousand nodes, measured).
inline constexpr std::size_t largest_rescue_shuffle = std::size_t{1} << 16;

/// Nodes that a block of the fallback engine expanded on its own may add to
/// its node table, at least (plus four per variable). A block is first
/// expanded from FALSE and OR-ed into the diagram by the engine; past a
/// quarter of the table's nodes at the block's start, or this floor when
/// that is more, it is given up and walked with the diagram instead. On
/// lists in falling probability the cut sets of a block share their events
/// and stay small on their own (a few percent of the diagram), and the walk
/// with the diagram costs more than the engine's OR as a rule (up to 1.5
/// times the time); where the cut sets of a block share few events, a block
/// alone may make a diagram many times the size of the diagram with it.
/// Where a block may run away (`runaway_block_nodes`) the engine's OR, which
/// cannot be stopped, is held to the walk's cap once it ends; inside the
/// first block such a block is walked.
inline constexpr std::size_t own_block_nodes = 2048;

/// Parts of a block that outgrew its budget on its own, each then expanded
/// on its own under the same budget: on a list in falling probability the
/// block's expansion from FALSE passes through diagrams far larger than its
/// result, and a quarter of it mostly keeps to the budget, where walking the
/// block with the diagram costs 20 to 50 times the expansion and OR. The
/// rest of the block from the first quarter that outgrows it is walked with
/// the diagram.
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
/// within a block, and no sifting over that many variables pays before the
/// end. The cut sets before the block are then built again in the list's
/// least-span order, the siftings stop and the block is walked again, once
/// per construction. A block that did not run away grew the table at most
/// 3.9 times where it passed this size (measured).
inline constexpr std::size_t runaway_block_nodes = std::size_t{1} << 16;

/// Nodes from which the fallback engine sifts inside its first block, at the
/// end of its walks of 100 and 200 cut sets, while at least as many blocks
/// are to come as there are variables. A head that makes a diagram this large
/// is in a bad order, and it only grows until the first observation point
/// (tenfold in 200 cut sets, measured, where a sifting left under a
/// hundredth).
inline constexpr std::size_t early_sifting_nodes = std::size_t{1} << 16;

/// Blocks per variable that a sifting of the fallback engine costs, about:
/// the blocks after it walk the diagram it leaves, and a sifting moves every
/// variable through every level of that diagram. A sifting is left out where
/// the blocks still to come, walking the diagram grown on at the rate it grew
/// per block since the last sifting, would cost less than that
/// (`sifting_may_pay`): near the end of a long list whose diagram grows
/// slowly, one sifting can cost ten times the blocks that remain. At 0.64
/// (the ratio of the costs per node) a list whose diagram grew eightfold over
/// its last blocks took 1.4 times as long.
inline constexpr double sifting_blocks_per_variable = 0.25;

/// Whether a sifting of the fallback engine may still pay for itself, with
/// `blocks_left` blocks of the list to come and the diagram grown
/// `growth_per_block` times a block since the last sifting, over `variables`
/// variables: whether the blocks to come, each walking a diagram grown on at
/// that rate, cost `sifting_blocks_per_variable` blocks per variable or more.
/// Where the sifting is known to take off only the part `gain` of the
/// diagram, only that part of the walks counts.
inline bool sifting_may_pay(double growth_per_block, std::size_t blocks_left,
                            std::size_t variables, double gain = 1.0) {
  if (!(gain > 0.0)) return false;
  const double needed = sifting_blocks_per_variable * static_cast<double>(variables);
  const double growth = std::max(1.0, growth_per_block);
  double saved = 0.0, size = 1.0;
  for (std::size_t k = 0; k < blocks_left && saved < needed; ++k) {
    size *= growth;
    saved += gain * size;
  }
  return saved >= needed;
}

/// Whether the fallback engine's first sifting, made while fewer blocks are
/// to come than there are variables, pays for itself; one that does not is
/// undone, and the siftings stop. One that took the diagram from
/// `sifted_from` live nodes to `sifted_to` pays where it took off half of
/// them or more; else where the part it took off, over the `blocks_left`
/// blocks to come, pays as `sifting_may_pay` counts it, the diagram growing
/// on at its rate per block since the first observation point
/// (`first_nodes` live nodes there, `blocks_since_first` blocks before; a
/// steady diagram where the sifting was made there). A sifting that takes
/// off a third of a steady diagram leaves an order fitted to the head of the
/// list, which costs more over the rest than it saves (three times the
/// time, measured); on a diagram that keeps growing, the part taken off
/// pays.
inline bool first_sifting_pays(std::size_t sifted_from, std::size_t sifted_to,
                               std::size_t first_nodes, double blocks_since_first,
                               std::size_t blocks_left, std::size_t variables) {
  if (2 * sifted_to <= sifted_from) return true;
  const double from = static_cast<double>(sifted_from);
  const double gain = 1.0 - static_cast<double>(sifted_to) / from;
  const double per_block = blocks_since_first > 0 && first_nodes > 0
                               ? std::pow(from / static_cast<double>(first_nodes),
                                          1.0 / blocks_since_first)
                               : 1.0;
  return sifting_may_pay(per_block, blocks_left, variables, gain);
}

/// The fallback engine's start. BuDDy's sifting settles near the order it
/// starts from, and from a BE table in no useful order it settles in orders
/// that hold the diagram in many times the nodes (up to nine times over 19
/// table orders of one list, measured); from the order of least span that
/// FORCE reaches from the list's appearance order (`appearance_span_order`),
/// which depends on the list alone, it settles in the same diagram whatever
/// the table. But where the table's order is good it may hold the list in
/// far fewer nodes than that order. So the first `start_trial_cutsets` cut
/// sets, ten blocks, are built from FALSE in both orders on a diagram of
/// their own (`head_diagram`), and the construction starts from the order of
/// least span only where the table's order holds that head in more than
/// `start_trial_growth` times its nodes, or outgrows `start_trial_growth`
/// times its steps. The caps on the steps double from `start_trial_floor`;
/// the table's order is kept where neither head fits under
/// `start_trial_ceiling`, or where the heads would take more than
/// `start_trial_steps_per_event` steps for each event the list names: the
/// trial never costs much more than reading the list a few times, so short
/// lists, whose heads are most of the list, keep the table's order.
inline constexpr std::size_t start_trial_cutsets = 10 * reorder_interval;
inline constexpr std::size_t start_trial_growth = 2;
inline constexpr std::size_t start_trial_floor = std::size_t{1} << 12;
inline constexpr std::size_t start_trial_ceiling = std::size_t{1} << 20;
inline constexpr std::size_t start_trial_steps_per_event = 16;
/// The heads are walked by recursion, two calls deep per level at most; a
/// list over more variables keeps the table's order.
inline constexpr std::size_t start_trial_most_variables = 10'000;

/// How many times the total span of the BE table's order must exceed that of
/// the order computed from the list's own events (`least_span_start`) for a
/// construction to start from the computed one, at any list size. Tables
/// written in the order a fault tree names its events spanned their lists
/// 1.1 to 2.9 times as wide as the computed order, and there the table's
/// order held the diagram in fewer nodes as a rule (at a margin of 2, one
/// list at 2.9 took forty times as long on the fallback engine); tables in no
/// useful order spanned short lists 30 to 1,500 times as wide, and their
/// diagrams ran to millions of nodes within a hundred cut sets, where from
/// the computed order they stayed a few nodes per event.
inline constexpr double start_span_margin = 4.0;

}  // namespace mcsq::quantify
