#pragma once

#include <cstddef>

// Every tuned constant of the construction of a cut-set list's BDD, in one
// value per engine (`E::limits`). The members' defaults are the values both
// engines share; an engine sets only those it holds apart. The figures each
// constant was chosen by are in the git log and in doc/construction.md.

namespace mcsq::engine {

struct construction_limits {
  // --- Observation points and blocks of the fallback engine ---

  /// Passes between two explicit reorderings of the fallback engine; its
  /// observation points are seen on the console, so this never changes.
  long long reorder_interval = 300;
  /// Blocks to come per variable from which the fallback sifts at each doubling
  /// rather than at fourfold growth: a sifting then pays within a block a variable.
  std::size_t resift_blocks_per_variable = 1;
  /// Blocks per variable a sifting of the fallback costs, about: below that many
  /// blocks' worth of walks still to come, a sifting is left out.
  double sifting_blocks_per_variable = 0.25;
  /// Nodes a block expanded on its own may add at least (plus four per variable)
  /// before it is walked with the diagram instead: a block alone may blow up.
  std::size_t own_block_nodes = 2048;
  /// Part of the table's nodes at a block's start that the block expanded on its
  /// own may add, where more than the floor: a quarter (`held / 4`).
  std::size_t own_block_share = 4;
  /// Times its budget in steps that a block, or a quarter of one, may take on
  /// a small diagram of its own before it is walked with the diagram instead:
  /// 75 cut sets on their own made 24 million nodes in one OR of the engine.
  std::size_t own_block_steps = 8;
  /// Nodes per variable added to that floor: a block's own diagram holds its variables.
  std::size_t own_block_nodes_per_variable = 4;
  /// Parts of a block that outgrew its budget, each then expanded on its own:
  /// a quarter mostly keeps to the budget, far cheaper than the walk.
  std::size_t quarters_of_a_block = 4;
  /// Blocks walked with the diagram, at most, after failed own-block expansions
  /// in a row (doubling from 1): bounds what the attempts cost.
  std::size_t longest_walk_back = 1024;
  /// Growth over the last sifting that calls for the next one while many blocks
  /// are to come (`resift_blocks_per_variable`): a sifting then pays soon.
  std::size_t early_resift_growth = 2;
  /// Growth over the last sifting that calls for the next one otherwise: a
  /// sifting moves every variable through every level, costly near the end.
  std::size_t resift_growth = 4;
  /// Live nodes at least before the fallback's first sifting (and twice the
  /// nodes its variables hold): a smaller diagram is walked in about a millisecond.
  std::size_t first_sifting_floor = 2048;
  /// Fallback table nodes from which a table grown far past its diagram is made
  /// again for the diagram alone: a large table slows every collection and sifting.
  std::size_t compact_from = std::size_t{1} << 17;
  /// Times the diagram the fallback's table must hold or more to be made again.
  std::size_t compact_ratio = 8;
  /// Part of the old table's size the table made again takes (a quarter).
  std::size_t compact_room = 4;
  /// Table nodes from which a block grown `runaway_growth` times has run away
  /// late in the list: the head is built again in the least-span order.
  std::size_t runaway_block_nodes = std::size_t{1} << 16;

  // --- Walks of the Shannon expansion ---

  /// Cut sets in the first walk, which starts from FALSE where nothing absorbs
  /// the expansion's branches: keeps the head's share of the work small.
  std::size_t first_walk = 100;
  /// Cut sets in the longest walk: the walk's memo grows with it, and capped
  /// walks took a quarter of the memory in no more time.
  std::size_t longest_walk = 32768;
  /// Live nodes from which a diagram grown `runaway_growth` times over one walk
  /// (or in it) is sifted at once on CUDD: four times CUDD's own first
  /// reordering (about 4,000 nodes), at which a list in a fair order that grew
  /// so over a walk was sifted to other values in their last digits; a smaller
  /// diagram is walked in a few milliseconds.
  std::size_t net_floor_nodes = std::size_t{1} << 14;
  /// Rows of a range up to which it is expanded on its own and OR-ed into each
  /// node it meets, rather than walked once per node.
  std::size_t own_diagram_rows = 16;

  // --- Choice of order ---

  /// Cut sets built before the variable order is settled: at the end of the
  /// walk that reaches them.
  std::size_t order_trial = 800;
  /// Growth per doubling of the cut sets built that marks an order as bad:
  /// good orders grew at most 4.6 times, bad ones tenfold or more.
  std::size_t runaway_growth = 8;
  /// Largest diagram whose order is tried again: a trial builds it in each
  /// order, a bad one in many times the nodes.
  std::size_t largest_retried = std::size_t{1} << 16;
  /// Times the nodes of the head in the order in use, counted on a diagram of
  /// its own, past which a candidate of the order trial is left out untried.
  std::size_t trial_head_margin = 8;
  /// Times the steps of the head in the order in use that the head in a
  /// candidate order may take on that diagram before it is left out untried:
  /// the change of order to it and back would build the diagram in it.
  std::size_t trial_head_steps = 4;
  /// Times the BE table's order must span the list wider than the computed
  /// order for a construction to start from the computed one.
  double start_span_margin = 4.0;

  // --- The whole list in one walk from FALSE ---

  /// Live nodes up to which the least-span construction takes the whole list in
  /// one walk from FALSE, far cheaper than walks into the diagram when it stays small.
  std::size_t one_pass_nodes = std::size_t{1} << 18;
  /// Live nodes per variable up to which that walk goes on where that is more:
  /// over many variables the way back (with sifting) costs more than a larger diagram.
  std::size_t one_pass_nodes_per_variable = std::size_t{1} << 10;
  /// Points along its rows at which the first walk's live nodes are kept, at
  /// most, for the other start's walk to be compared against.
  std::size_t one_pass_trace_points = 4096;
  /// Growth over the first walk at which the walk from FORCE's other start is
  /// given up, compared where both had reached as many rows.
  std::size_t other_start_growth = 2;
  /// Live nodes of the first sifting once the walk of the whole list has been
  /// given up: the order has let the diagram grow large already.
  std::size_t after_one_pass_sifting = std::size_t{1} << 16;

  // --- The fallback engine's start trial ---

  /// Cut sets of the heads built in both orders (ten blocks).
  std::size_t start_trial_cutsets = 10 * static_cast<std::size_t>(reorder_interval);
  /// Times the table's head may outgrow the least-span head, in nodes and steps,
  /// before the least-span order is taken.
  std::size_t start_trial_growth = 2;
  /// First cap on the heads' steps, doubled from here: keeps the trial short.
  std::size_t start_trial_floor = std::size_t{1} << 12;
  /// Last cap on the heads' steps: where neither head fits, the table's order stays.
  std::size_t start_trial_ceiling = std::size_t{1} << 20;
  /// Steps per event of the list the heads may take in all: the trial costs
  /// no more than reading the list a few times.
  std::size_t start_trial_steps_per_event = 16;
  /// Variables past which the trial is left out: the heads are walked by recursion.
  std::size_t start_trial_most_variables = 10'000;

  // --- Two constructions side by side (engines with independent managers) ---

  /// The share of the run's memory budget the second construction may take:
  /// it is the one given up whenever memory runs short.
  unsigned second_share = 8;
  /// Work of the first construction before the second one starts: a quick
  /// first one is not doubled in cost.
  double second_after = 1 << 20;
  /// Cut sets up to which the second construction may start at once, where a
  /// short list in a bad order would otherwise hold the first a long time.
  std::size_t second_at_once_cutsets = 4096;
  /// Times the table's order must span such a short list wider than least span
  /// for the second to start at once.
  double second_at_once_span_margin = 2.5;
  /// Events read by FORCE per work unit charged for them, on an engine that
  /// counts its work: a read costs about a hundredth of a step of the walk.
  double reads_per_unit = 100.0;
  /// Live nodes at which CUDD sifts first, unless the construction says
  /// otherwise: an earlier sifting fits the order to the list's head.
  long first_reordering = 1L << 18;
  /// How far CUDD's sifting lets the diagram grow while it moves a variable
  /// (CUDD's own default is 1.2): at 1.05 the largest diagrams took half the time.
  double sifting_growth = 1.05;
  /// Work units per live node charged as each variable's turn of a sifting
  /// comes on CUDD, against one unit per step of the walk.
  double sifting_units = 1.0 / 8.0;
  /// Work units per live node and variable charged for a change of order on
  /// CUDD: a quarter chose the faster of two constructions most often.
  double shuffle_units = 1.0 / 4.0;
  /// Work units per node the diagram gains between two ends of rows (a step of
  /// the walk is one unit): chose the faster construction most often.
  double growth_units = 16.0;
  /// Work units per node gained in a walk from FALSE, whose nodes come several
  /// times cheaper than in walks into a diagram.
  double growth_from_false_units = 4.0;

  // --- FORCE, for orders of least span ---

  /// Rounds of FORCE at most from one start.
  int most_rounds = 40;
  /// Rounds without a smaller span after which FORCE stops.
  int rounds_without_gain = 8;
  /// Reads of the list's events that all rounds of FORCE may take: bounds its
  /// time on long lists.
  std::size_t force_reads = std::size_t{1} << 23;
};

/// The values both engines share.
inline constexpr construction_limits default_limits{};

}  // namespace mcsq::engine
