#include "analysis/quantify/start_trial.h"
#include "analysis/quantify/trial_heads.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/symbol_table.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/quantify/construction.h"
#include "analysis/quantify/parts_in_turn.h"
#include "tests/support/plain_fold.h"

namespace mcsq::quantify {
namespace {

constexpr const engine::construction_limits& limits = engine::buddy_engine::limits;

// Cut sets {a_i, b_i} for i < pairs, in list order `at(k)` for the k-th;
// symbol 2i is a_i and 2i + 1 is b_i. `table` gives the BE table: the
// variable index of each symbol.
struct pair_list {
  cutset_list cuts;
  std::vector<std::uint32_t> var_of;
  std::vector<std::string> names;  // by variable index
};

template <class At, class Table>
pair_list pairs_of(std::uint32_t pairs, At at, Table table) {
  pair_list l;
  l.var_of.resize(2 * pairs);
  l.names.resize(2 * pairs);
  for (std::uint32_t s = 0; s < 2 * pairs; ++s) {
    l.var_of[s] = table(s);
    l.names[l.var_of[s]] = (s % 2 == 0 ? "a" : "b") + std::to_string(s / 2);
  }
  for (std::uint32_t k = 0; k < pairs; ++k) {
    l.cuts.add(2 * at(k));
    l.cuts.add(2 * at(k) + 1);
    l.cuts.close_row();
  }
  return l;
}

auto forward = [](std::uint32_t k) { return k; };
auto interleaved = [](std::uint32_t s) { return s; };
// All a's before all b's: the pairs' diagram grows as 2^i in that order.
template <std::uint32_t pairs>
std::uint32_t apart(std::uint32_t s) {
  return s % 2 == 0 ? s / 2 : pairs + s / 2;
}

// The head's diagram in the levels of the BE table.
level_rows rows_in_table(const cutset_list& cuts, std::span<const std::uint32_t> var_of,
                         std::size_t vars) {
  std::vector<std::uint32_t> level(vars);
  std::iota(level.begin(), level.end(), 0u);
  cutset_fault fault;
  return sort_by_level(cuts, 0, cuts.size(), var_of, level, fault);
}

TEST(HeadDiagram, CountsTheNodesOfTheReducedDiagram) {
  constexpr std::uint32_t pairs = 10;
  {
    // Side by side: two nodes a pair. Apart: 2^(n+1) - 2.
    const pair_list side = pairs_of(pairs, forward, interleaved);
    head_diagram d(1u << 20);
    ASSERT_TRUE(d.build(rows_in_table(side.cuts, side.var_of, 2 * pairs)));
    EXPECT_EQ(d.nodes(), 2 * pairs);
    const pair_list far = pairs_of(pairs, forward, apart<pairs>);
    head_diagram e(1u << 20);
    ASSERT_TRUE(e.build(rows_in_table(far.cuts, far.var_of, 2 * pairs)));
    EXPECT_EQ(e.nodes(), (std::size_t{1} << (pairs + 1)) - 2);
  }
  {
    // {a} absorbs {a, b}; {} alone would be TRUE.
    cutset_list cuts;
    for (const std::vector<symbol>& row : std::vector<std::vector<symbol>>{{1, 2}, {1}, {0, 2}}) {
      cuts.push_back(row);
    }
    const std::vector<std::uint32_t> var_of{0, 1, 2};
    head_diagram d(1u << 20);
    ASSERT_TRUE(d.build(rows_in_table(cuts, var_of, 3)));
    EXPECT_EQ(d.nodes(), 4u);  // b + a·c: a over b + c and over b, then c
  }

  // Against BuDDy's own count, on cut sets drawn at random in three orders.
  std::mt19937 draw(7);
  constexpr std::uint32_t vars = 18;
  cutset_list cuts;
  for (int k = 0; k < 160; ++k) {
    std::vector<symbol> row;
    for (int e = 0; e < 3; ++e) row.push_back(static_cast<symbol>(draw() % vars));
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    cuts.push_back(row);
  }
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    std::vector<std::uint32_t> var_of(vars);
    std::iota(var_of.begin(), var_of.end(), 0u);
    std::shuffle(var_of.begin(), var_of.end(), draw);
    std::vector<std::string> names(vars);
    for (std::uint32_t s = 0; s < vars; ++s) names[var_of[s]] = "e" + std::to_string(s);
    std::vector<std::string_view> views(names.begin(), names.end());
    engine::buddy_engine::manager bdd;
    bdd.configure(false);
    bdd.declare(views);
    const auto f =
        testing_support::plain_fold(bdd, cuts, [&](symbol s) { return bdd.var(var_of[s]); });
    head_diagram d(1u << 20);
    ASSERT_TRUE(d.build(rows_in_table(cuts, var_of, vars)));
    EXPECT_EQ(d.nodes(), bdd.diagram_nodes(f));
  }
}

TEST(HeadDiagram, StopsAtItsCapAndGoesOnFromItsStepsUnderAHigherOne) {
  constexpr std::uint32_t pairs = 12;
  const pair_list far = pairs_of(pairs, forward, apart<pairs>);
  const level_rows rows = rows_in_table(far.cuts, far.var_of, 2 * pairs);
  head_diagram whole(1u << 24);
  ASSERT_TRUE(whole.build(rows));
  const std::size_t needed = whole.steps();
  EXPECT_GE(needed, whole.nodes());

  head_diagram d(needed / 2);
  EXPECT_FALSE(d.build(rows));
  EXPECT_EQ(d.nodes(), 0u);  // nothing half built is kept as the diagram
  EXPECT_EQ(d.steps(), needed / 2);
  // What the first build made is found, not made again.
  d.cap_steps(2 * needed);
  ASSERT_TRUE(d.build(rows));
  EXPECT_EQ(d.nodes(), whole.nodes());
  EXPECT_LT(d.steps(), needed + needed / 4) << needed;
  // Built again, the nodes are all found; only ORs the lossy memo let go
  // are taken again.
  const std::size_t steps = d.steps();
  ASSERT_TRUE(d.build(rows));
  EXPECT_LT(d.steps() - steps, needed / 10);
}

struct trial {
  bool moved = false;
  std::vector<std::uint32_t> var_at_level;
  std::uint64_t reorderings = 0;
};

trial run(const pair_list& l) {
  engine::buddy_engine::manager bdd;
  bdd.configure(false);
  std::vector<std::string_view> views(l.names.begin(), l.names.end());
  bdd.declare(views);
  trial t;
  t.moved = start_from_least_span<engine::buddy_engine>(bdd, l.cuts, l.var_of, l.names.size());
  t.var_at_level.resize(l.names.size());
  for (std::uint32_t v = 0; v < l.names.size(); ++v) t.var_at_level[bdd.level(v)] = v;
  t.reorderings = bdd.reorderings();
  // The manager is usable after the trial, in the order it reports.
  auto f = bdd.false_node();
  for (std::uint32_t k = 0; k < 3; ++k) f = f | (bdd.var(2 * k) & bdd.var(2 * k + 1));
  EXPECT_FALSE(f.is_constant());
  return t;
}

bool pairs_side_by_side(const pair_list& l, const std::vector<std::uint32_t>& var_at_level) {
  std::vector<std::uint32_t> level(var_at_level.size());
  for (std::uint32_t at = 0; at < var_at_level.size(); ++at) level[var_at_level[at]] = at;
  for (std::uint32_t s = 0; s < l.var_of.size(); s += 2) {
    const std::uint32_t a = level[l.var_of[s]], b = level[l.var_of[s + 1]];
    if (a + 1 != b && b + 1 != a) return false;
  }
  return true;
}

TEST(StartTrial, LeavesAGoodTableAndMovesABadOne) {
  constexpr std::uint32_t pairs = 400;  // 400 cut sets: past the first block
  auto backward = [](std::uint32_t k) { return pairs - 1 - k; };
  struct expectation {
    const char* what;
    pair_list list;
    bool moved;
  };
  const std::vector<expectation> cases = {
      {"pairs apart in the table", pairs_of(pairs, forward, apart<pairs>), true},
      {"pairs apart, named from the last", pairs_of(pairs, backward, apart<pairs>), true},
      // Side by side already, though the list names them from the other end:
      // both heads are as small, and the table's order stays.
      {"pairs side by side, named from the last", pairs_of(pairs, backward, interleaved), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const trial t = run(c.list);
    EXPECT_EQ(t.moved, c.moved);
    EXPECT_EQ(t.reorderings, 0u);
    EXPECT_TRUE(pairs_side_by_side(c.list, t.var_at_level));
    if (!c.moved) {
      for (std::uint32_t at = 0; at < t.var_at_level.size(); ++at) {
        ASSERT_EQ(t.var_at_level[at], at);
      }
    }
  }
}

// The level of each variable in the BE table's order, and with each pair
// side by side (a_i at 2i, b_i at 2i + 1).
struct pair_levels {
  std::vector<std::uint32_t> table, side_by_side;
};

pair_levels levels_of(const pair_list& l) {
  pair_levels p;
  p.table.resize(l.var_of.size());
  p.side_by_side.resize(l.var_of.size());
  std::iota(p.table.begin(), p.table.end(), 0u);
  for (std::uint32_t s = 0; s < l.var_of.size(); ++s) p.side_by_side[l.var_of[s]] = s;
  return p;
}

TEST(StartTrial, AShortListIsNotWorthTheTrial) {
  // 40 pairs apart: the table's head is 2^41 nodes, but the trial may take
  // only a few steps for each of the 80 events named, fewer than its first
  // caps: the table's order stays, as it does for every list that short.
  constexpr std::uint32_t pairs = 40;
  const pair_list l = pairs_of(pairs, forward, apart<pairs>);
  const pair_levels in_l = levels_of(l);
  EXPECT_FALSE(least_span_head_smaller(l.cuts, l.var_of, in_l.table, in_l.side_by_side));
  // The same pairs 400 times over are worth it.
  constexpr std::uint32_t more = 400;
  const pair_list m = pairs_of(more, forward, apart<more>);
  const pair_levels in_m = levels_of(m);
  EXPECT_TRUE(least_span_head_smaller(m.cuts, m.var_of, in_m.table, in_m.side_by_side));
  // Unless the memory left holds fewer steps than that.
  EXPECT_FALSE(least_span_head_smaller(m.cuts, m.var_of, in_m.table, in_m.side_by_side,
                                       limits.start_trial_cutsets, limits.start_trial_floor));
}

// The start a construction plans: whether it left the BE table's order, for
// a whole list (no `ends`) or a part of a longer one whose blocks end there.
bool planned_away_from_the_table(const pair_list& l, const std::vector<std::size_t>* ends) {
  engine::buddy_engine::manager bdd;
  bdd.configure(false);
  std::vector<std::string_view> views(l.names.begin(), l.names.end());
  bdd.declare(views);
  struct quiet {
    void operator()(long long) const {}
    static bool stopped() { return false; }
  } draw;
  const symbol_table names;
  part_observations part;
  if (ends != nullptr) part.ends = *ends;
  detail::construction<engine::buddy_engine, quiet> c(
      bdd, l.cuts, l.var_of, l.names.size(), start_order::given, draw, names, {},
      {limits.one_pass_nodes, limits.largest_retried,
       limits.runaway_block_nodes, limits.own_block_nodes},
      ends == nullptr ? nullptr : &part);
  c.plan(limits.start_trial_cutsets);
  for (std::uint32_t v = 0; v < l.names.size(); ++v) {
    if (c.level_of()[v] != v) return true;
  }
  return false;
}

// Cut sets {a_i, b_i, c_i} for i < sets, the BE table all a, all b, all c:
// three events a cut set give the trial the steps to tell on a list as short
// as a whole list's first block.
pair_list triples_apart(std::uint32_t sets) {
  pair_list l;
  l.var_of.resize(3 * sets);
  l.names.resize(3 * sets);
  for (std::uint32_t s = 0; s < 3 * sets; ++s) {
    l.var_of[s] = (s % 3) * sets + s / 3;
    l.names[l.var_of[s]] = std::string(1, static_cast<char>('a' + s % 3)) + std::to_string(s / 3);
  }
  for (std::uint32_t k = 0; k < sets; ++k) {
    for (std::uint32_t e = 0; e < 3; ++e) l.cuts.add(3 * k + e);
    l.cuts.close_row();
  }
  return l;
}

// The fallback's start trial is made for a list longer than a whole list's
// first block (the 302nd cut set), whether the list is whole or a part of a
// longer one: a part whose own first block ends earlier than that keeps its
// start as a whole list that short does, and one past it is moved.
TEST(StartTrial, APartIsTriedOnlyWhenLongerThanAWholeListsFirstBlock) {
  const auto first_point = static_cast<std::uint32_t>(limits.reorder_interval) + 2;
  const pair_list short_list = triples_apart(first_point);
  const pair_list long_list = triples_apart(first_point + 1);
  // Both are in an order the trial moves from, when asked.
  ASSERT_TRUE(run(short_list).moved);
  ASSERT_TRUE(run(long_list).moved);
  const std::vector<std::size_t> short_ends{100, 200, first_point};
  const std::vector<std::size_t> long_ends{100, 200, first_point + 1};
  struct row {
    const char* what;
    const pair_list& l;
    const std::vector<std::size_t>* ends;
    bool moved;
  };
  for (const row& r :
       {row{"a whole list as long as the first block", short_list, nullptr, false},
        row{"a part as long, its first block ending at 100", short_list, &short_ends, false},
        row{"a whole list one longer", long_list, nullptr, true},
        row{"a part one longer", long_list, &long_ends, true}}) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(planned_away_from_the_table(r.l, r.ends), r.moved);
  }
}

TEST(StartTrial, AListOverMoreVariablesThanTheHeadsMayWalkKeepsTheTable) {
  // The heads recurse once or twice per level: past the bound, no trial.
  constexpr std::uint32_t pairs = limits.start_trial_most_variables / 2 + 1;
  const trial t = run(pairs_of(pairs, forward, apart<pairs>));
  EXPECT_FALSE(t.moved);
  for (std::uint32_t at = 0; at < t.var_at_level.size(); ++at) ASSERT_EQ(t.var_at_level[at], at);
}

TEST(StartTrial, AppearanceSpanOrderFollowsTheListNotTheTable) {
  constexpr std::uint32_t pairs = 40;
  auto mixed = [](std::uint32_t k) { return (k * 7) % pairs; };
  auto reversed = [](std::uint32_t s) { return 2 * pairs - 1 - s; };
  const pair_list one = pairs_of(pairs, mixed, apart<pairs>),
                  other = pairs_of(pairs, mixed, reversed);
  auto by_name = [](const pair_list& l) {
    std::vector<std::string> names;
    for (std::uint32_t v : appearance_span_order(l.cuts, l.var_of, l.names.size())) {
      names.push_back(l.names[v]);
    }
    return names;
  };
  EXPECT_EQ(by_name(one), by_name(other));
}

TEST(TrialHeads, ACandidateWhoseHeadTakesFarMoreWorkOrNodesIsLeftOut) {
  // 8 pairs side by side in the order in use: 16 nodes. Apart: 510.
  constexpr std::uint32_t pairs = 8;
  const pair_list l = pairs_of(pairs, forward, interleaved);
  std::vector<std::uint32_t> in_use(2 * pairs), swapped(2 * pairs), far(2 * pairs);
  std::iota(in_use.begin(), in_use.end(), 0u);
  for (std::uint32_t v = 0; v < 2 * pairs; ++v) {
    swapped[v] = v ^ 1u;       // b before a in each pair: as small
    far[apart<pairs>(v)] = v;  // all a's, then all b's
  }
  engine::construction_limits loose = limits;
  loose.trial_head_steps = 1000;  // the far head fits: left out by its nodes
  engine::construction_limits wide = loose;
  wide.trial_head_margin = 100;   // fits and within the margin: stays
  const std::vector<std::uint32_t> short_order(pairs, 0);
  const std::size_t in_hand = 16;
  struct row {
    const char* what;
    std::vector<std::vector<std::uint32_t>> candidates;
    engine::construction_limits with;
    std::size_t nodes_in_hand;
    std::vector<std::vector<std::uint32_t>> kept;
  } rows[] = {
      {"past the steps: left out; as small: stays", {far, swapped}, limits, in_hand, {swapped}},
      {"past the margin in nodes: left out", {far}, loose, in_hand, {}},
      {"within both: stays", {far}, wide, in_hand, {far}},
      {"not an order of all variables: stays", {short_order}, limits, in_hand, {short_order}},
      {"the head in use past the work of a change of order: all stay", {far}, limits, 1, {far}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(without_far_larger_heads(r.candidates, l.cuts, l.cuts.size(), l.var_of, in_use,
                                       r.nodes_in_hand, r.with),
              r.kept);
  }
}

}  // namespace
}  // namespace mcsq::quantify
