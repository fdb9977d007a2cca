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

/// Growth over the walk of the whole list from FALSE in the least-span order
/// past which the same walk in the order that FORCE reaches from its other
/// start is given up, the live nodes of each compared where they had reached
/// as many rows. From the BE table's order and from the appearance order,
/// FORCE often ends at spans within a fraction of a percent of each other
/// whose diagrams differ many times over: 46,188 published cut sets over 61
/// variables, with the BE table in 17 other orders, outgrew the limit in the
/// order of the least span within 1.2 s each time, and stayed under 65,000
/// nodes in the other, where the run took 0.7 to 1.2 s against 1.3 to 4.0 s.
/// Where the second walk outgrows the limit too, it holds twice the first's
/// nodes early on as a rule (a plant list of 50,000 cut sets: 1.5 to 20
/// times), and is given up within a few hundredths of a second; without
/// this check it cost as much as the first (1.1 million units of work).
inline constexpr std::size_t other_start_growth = 2;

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
/// steady diagram where the sifting was made there). 8,001 published cut sets
/// over 529 variables: 2,891 to 1,782 nodes 5 blocks after 1,505, 20 blocks
/// to come, does not pay (4.2 s with every sifting, 2.0 s with the first one
/// kept, 1.4 s with it undone); the last IE of a generated plant list,
/// 3,194 to 1,877 nodes a block after 1,206 over 161 variables, pays: kept,
/// its later siftings held the diagram in 126,000 nodes instead of 172,000,
/// and the run took 1.9 to 2.8 s instead of 2.2 to 3.5 s (the build before
/// these rules: 2.1 to 2.8 s).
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
/// that hold the diagram in many times the nodes: 46,188 published cut sets
/// over 61 variables, with the table in 19 orders, ended in 3,409 to 29,901
/// nodes and took 0.6 to 2.8 s. From the order of least span that FORCE
/// reaches from the list's appearance order (`appearance_span_order`), which
/// depends on the list alone, all 19 ended in the same 6,800 nodes. But where
/// the table's order is good it holds the list in far fewer nodes than that
/// order (8,001 cut sets over 529 variables: 10^5 against 4·10^5 at the end,
/// 0.4 s against 2.3 s). So the first `start_trial_cutsets` cut sets, ten
/// blocks, are built from FALSE in both orders on a diagram of their own
/// (`head_diagram`), and the construction starts from the order of least
/// span only where the table's order holds that head in more than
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
/// order held the diagram in fewer nodes as a rule (at 2: one list of 8,001
/// cut sets over 529 variables, 2.9 times, went from 0.2 s to 8.8 s on the
/// fallback engine); tables in no useful order spanned short lists 30 to
/// 300 times as wide, and their diagrams ran to millions of nodes within a
/// hundred cut sets (40 cut sets of 4 events, none shared: over 20 s and
/// 1 GB on CUDD; a chain of 400 rungs: over 20 s on both engines; from the
/// computed order each takes 0.01 s).
inline constexpr double start_span_margin = 4.0;

}  // namespace mcsq::quantify
