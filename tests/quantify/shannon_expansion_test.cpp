#include "analysis/quantify/shannon_expansion.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/engine/buddy_engine.h"
#include "analysis/quantify/level_rows.h"
#include "tests/quantify/built_engines.h"
#include "tests/support/plain_fold.h"

namespace mcsq::quantify {
namespace {

// Cut sets over variables 0..vars−1 of one manager; symbol s is variable s.
struct list_case {
  std::uint32_t vars;
  std::vector<std::vector<std::uint32_t>> rows;
};

cutset_list as_list(const list_case& c) {
  cutset_list cuts;
  for (const auto& row : c.rows) {
    for (auto v : row) cuts.add(v);
    cuts.close_row();
  }
  return cuts;
}

// Random rows, some with an event twice, some repeated whole, some supersets
// of others, so that absorption and repeats are met.
list_case random_list(std::mt19937_64& rng, std::uint32_t vars, int count, int longest) {
  list_case c{vars, {}};
  std::uniform_int_distribution<std::uint32_t> var(0, vars - 1);
  std::uniform_int_distribution<int> length(1, longest);
  for (int k = 0; k < count; ++k) {
    if (!c.rows.empty() && rng() % 8 == 0) {
      auto row = c.rows[rng() % c.rows.size()];
      if (rng() % 2 == 0) row.push_back(var(rng));  // a superset, or the same row
      c.rows.push_back(row);
      continue;
    }
    std::vector<std::uint32_t> row;
    for (int e = length(rng); e > 0; --e) row.push_back(var(rng));
    if (rng() % 6 == 0) row.push_back(row.front());
    c.rows.push_back(row);
  }
  return c;
}

// Redundant trains: one of `trains` pumps fails in each of two systems, or a
// support system that all trains share fails, or a common-cause event.
list_case train_list(std::uint32_t systems, std::uint32_t trains) {
  list_case c{systems * trains + systems + 1, {}};
  auto pump = [&](std::uint32_t s, std::uint32_t t) { return s * trains + t; };
  const std::uint32_t support = systems * trains;
  for (std::uint32_t s = 0; s + 1 < systems; ++s) {
    for (std::uint32_t a = 0; a < trains; ++a) {
      for (std::uint32_t b = 0; b < trains; ++b) c.rows.push_back({pump(s, a), pump(s + 1, b)});
    }
    c.rows.push_back({support + s, pump(s + 1, 0)});
  }
  c.rows.push_back({support + systems});
  return c;
}

template <class E>
class ShannonExpansion : public ::testing::Test {
 protected:
  // The expansion of a list, into FALSE and into the fold of a head of it,
  // against the plain left fold, in one manager and one order.
  static void expect_same_node(const list_case& c, bool reorder_first) {
    typename E::manager bdd;
    bdd.configure(!E::is_fallback);
    std::vector<std::string> names;
    for (std::uint32_t v = 0; v < c.vars; ++v) names.push_back("v" + std::to_string(v));
    std::vector<std::string_view> views(names.begin(), names.end());
    bdd.declare(views);
    auto var = [&](std::uint32_t v) { return bdd.var(v); };
    const std::size_t head = c.rows.size() / 3;
    const typename E::node fold = testing_support::plain_fold(bdd, c.rows, var);
    const typename E::node head_fold = testing_support::plain_fold(bdd, c.rows, var, head);
    std::vector<std::uint32_t> var_of(c.vars), level_of(c.vars);
    std::vector<typename E::node> var_at_level(c.vars);
    auto read_levels = [&] {
      for (std::uint32_t v = 0; v < c.vars; ++v) {
        var_of[v] = v;
        level_of[v] = bdd.level(v);
        var_at_level[level_of[v]] = bdd.var(v);
      }
    };
    // Sifting moves levels away from the declaration indices; the levels
    // read before it are stale after it, which the walks must survive (CUDD
    // may reorder inside operations).
    read_levels();
    if (reorder_first) {
      E::reorder(bdd);
      if (c.rows.size() % 2 == 0) read_levels();
    }
    const std::span<const typename E::node> vars(var_at_level);
    const cutset_list cuts = as_list(c);
    const std::size_t n = cuts.size();
    cutset_fault fault;
    level_rows rows = sort_by_level(cuts, 0, n, var_of, level_of, fault);
    ASSERT_FALSE(fault);
    // From nothing the walk reaches the end of every row, and says so in
    // rising counts.
    std::vector<std::size_t> reports;
    auto top = or_cutsets<E>(bdd, rows, bdd.false_node(), std::span<const std::uint32_t>(level_of),
                             vars, [&](std::size_t k) { reports.push_back(k); });
    EXPECT_TRUE(top == fold) << n << " cut sets over " << c.vars << " variables";
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()) &&
                std::adjacent_find(reports.begin(), reports.end()) == reports.end());
    EXPECT_TRUE(!reports.empty() && reports.back() == n) << n << " cut sets";

    rows = sort_by_level(cuts, head, n, var_of, level_of, fault);
    // The same tail OR-ed into the fold of the head in one walk.
    top = or_cutsets<E>(bdd, rows, head_fold, std::span<const std::uint32_t>(level_of), vars);
    EXPECT_TRUE(top == fold) << n << " cut sets, the first " << head << " walked into";
  }
};
TYPED_TEST_SUITE(ShannonExpansion, built_engines);

TYPED_TEST(ShannonExpansion, GivesTheNodeOfTheLeftFoldIntoNothingAndIntoAHeadOfTheList) {
  std::mt19937_64 rng(8);
  std::vector<list_case> cases = {
      {1, {{0}}},
      {3, {{2, 2, 2}}},
      {4, {{1, 2}, {1}, {1, 2, 3}, {1}}},         // absorbed and repeated
      {5, {{4}, {3}, {2}, {1}, {0}}},             // single events, bottom up
      {5, {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}}},   // the same set twice
      train_list(6, 3),
      train_list(12, 4),
  };
  for (int k = 0; k < 60; ++k) {
    auto vars = static_cast<std::uint32_t>(1 + rng() % 24);
    cases.push_back(random_list(rng, vars, 1 + static_cast<int>(rng() % 150), 1 + k % 7));
  }
  for (const auto& c : cases) {
    for (bool reorder_first : {false, true}) this->expect_same_node(c, reorder_first);
  }
}

// A walk into a diagram while the engine reorders under it (as CUDD may do
// inside an operation): the reordering rebuilds the diagram it walks, frees
// nodes the walk has met and hands their places to new ones. A memo keyed on
// such a place would answer for another function.
TYPED_TEST(ShannonExpansion, ReorderingInsideTheWalkKeepsTheValue) {
  using E = TypeParam;
  std::mt19937_64 rng(20);
  std::vector<list_case> cases = {train_list(8, 3), train_list(12, 4)};
  for (int k = 0; k < 24; ++k) {
    auto vars = static_cast<std::uint32_t>(8 + rng() % 24);
    cases.push_back(random_list(rng, vars, 60 + static_cast<int>(rng() % 200), 2 + k % 4));
  }
  std::size_t reordered = 0;  // cases whose walk reordered
  for (const auto& c : cases) {
    typename E::manager bdd;
    bdd.configure(false);
    std::vector<std::string> names;
    for (std::uint32_t v = 0; v < c.vars; ++v) names.push_back("v" + std::to_string(v));
    std::vector<std::string_view> views(names.begin(), names.end());
    bdd.declare(views);
    const cutset_list cuts = as_list(c);
    const std::size_t n = cuts.size(), head = n / 2;
    auto var = [&](std::uint32_t v) { return bdd.var(v); };
    const typename E::node fold = testing_support::plain_fold(bdd, c.rows, var);
    const typename E::node head_fold = testing_support::plain_fold(bdd, c.rows, var, head);
    std::vector<std::uint32_t> var_of(c.vars), level_of(c.vars);
    std::vector<typename E::node> var_at_level(c.vars);
    for (std::uint32_t v = 0; v < c.vars; ++v) {
      var_of[v] = v;
      level_of[v] = bdd.level(v);
      var_at_level[level_of[v]] = bdd.var(v);
    }
    cutset_fault fault;
    const level_rows rows = sort_by_level(cuts, head, n, var_of, level_of, fault);
    ASSERT_FALSE(fault);
    // A new random order at every few rows ended; the walk keeps the levels
    // it started with.
    std::vector<std::uint32_t> order(c.vars);
    std::iota(order.begin(), order.end(), 0u);
    std::size_t reordered_at = 0;
    auto reorder = [&](std::size_t ended) {
      if (ended < reordered_at + 2) return;
      reordered_at = ended;
      std::shuffle(order.begin(), order.end(), rng);
      bdd.set_order(order);
    };
    auto top = or_cutsets<E>(bdd, rows, head_fold, std::span<const std::uint32_t>(level_of),
                             std::span<const typename E::node>(var_at_level), reorder);
    if (bdd.reorderings() > 0) ++reordered;
    EXPECT_TRUE(top == fold) << n << " cut sets over " << c.vars << " variables, the first "
                             << head << " walked into";
  }
  EXPECT_GE(reordered, cases.size() * 3 / 4);
}

TYPED_TEST(ShannonExpansion, LongCutSetIsOneChainWithoutRecursion) {
  // 10^5 events, listed top down and bottom up alike; the walk goes as deep.
  constexpr std::uint32_t events = 100'000;
  std::vector<std::string> names;
  for (std::uint32_t v = 0; v < events; ++v) names.push_back("e" + std::to_string(v));
  std::vector<std::string_view> views(names.begin(), names.end());
  typename TypeParam::manager bdd;
  bdd.configure(false);
  bdd.declare(views);
  std::vector<std::uint32_t> var_of(events), level_of(events);
  std::vector<typename TypeParam::node> var_at_level(events);
  cutset_list cuts;
  for (std::uint32_t v = events; v-- > 0;) cuts.add(v);
  cuts.close_row();
  for (std::uint32_t v = 0; v < events; ++v) {
    var_of[v] = v;
    level_of[v] = bdd.level(v);
    var_at_level[level_of[v]] = bdd.var(v);
  }
  cutset_fault fault;
  level_rows rows = sort_by_level(cuts, 0, 1, var_of, level_of, fault);
  auto top = or_cutsets<TypeParam>(bdd, rows, bdd.false_node(), std::span<const std::uint32_t>(level_of),
                                   std::span<const typename TypeParam::node>(var_at_level));
  // The same conjunction from its lowest variable up, every AND on top.
  auto chain = bdd.true_node();
  for (std::uint32_t v = events; v-- > 0;) chain = bdd.var(v) & chain;
  EXPECT_TRUE(top == chain);
  EXPECT_EQ(top.var_index(), 0u);
}

// A walk under a cap of the nodes its engine holds stops once it passes it
// and lets go of what it built; the manager builds the list after that as
// before, and a cap it stays under changes nothing. The pairs (Xi, Yi) with
// every X above every Y: 2^12 nodes.
TEST(ShannonExpansionOnTheFallback, ACapStopsTheWalkAndLeavesTheManagerWhole) {
  list_case c{24, {}};
  for (std::uint32_t i = 0; i < 12; ++i) c.rows.push_back({i, 12 + i});
  engine::buddy_engine::manager bdd;
  std::vector<std::string> names;
  for (std::uint32_t v = 0; v < c.vars; ++v) names.push_back("v" + std::to_string(v));
  std::vector<std::string_view> views(names.begin(), names.end());
  bdd.declare(views);
  std::vector<std::uint32_t> var_of(c.vars), level_of(c.vars);
  std::vector<engine::buddy_engine::node> var_at_level(c.vars);
  for (std::uint32_t v = 0; v < c.vars; ++v) {
    var_of[v] = v;
    level_of[v] = bdd.level(v);
    var_at_level[level_of[v]] = bdd.var(v);
  }
  const cutset_list cuts = as_list(c);
  cutset_fault fault;
  const level_rows rows = sort_by_level(cuts, 0, cuts.size(), var_of, level_of, fault);
  const std::span<const engine::buddy_engine::node> vars(var_at_level);
  expansion_scratch<engine::buddy_engine> scratch;
  const std::size_t held = bdd.node_count();
  ASSERT_EQ(bdd.nodes_in_use(), held);
  scratch.cap_nodes(held + 100);
  EXPECT_THROW(or_cutsets<engine::buddy_engine>(bdd, rows, bdd.false_node(),
                                                std::span<const std::uint32_t>(level_of), vars,
                                                no_row_report(), scratch),
               expansion_outgrown);
  EXPECT_EQ(bdd.node_count(), held);
  scratch.cap_nodes(held + (std::size_t{1} << 16));
  const engine::buddy_engine::node top = or_cutsets<engine::buddy_engine>(
      bdd, rows, bdd.false_node(), std::span<const std::uint32_t>(level_of), vars, no_row_report(),
      scratch);
  EXPECT_TRUE(top == testing_support::plain_fold(
                         bdd, c.rows, [&](std::uint32_t v) { return bdd.var(v); }));
  EXPECT_GT(bdd.node_count(), held + (std::size_t{1} << 12));
}

TEST(SortByLevel, StopsAtTheFirstCutSetThatCannotBeBuilt) {
  // Symbols 0..2 are variables 2, 1, 0, at levels 0, 1, 2; symbol 3 is none.
  const std::vector<std::uint32_t> var_of = {2, 1, 0, not_a_variable};
  const std::vector<std::uint32_t> level_of = {2, 1, 0};
  struct row {
    std::vector<std::vector<symbol>> cuts;
    std::size_t from;
    cutset_fault::kind what;
    std::size_t position, rows_before;
  };
  const row rows[] = {
      {{{0, 1}, {2}}, 0, cutset_fault::kind::none, 0, 2},
      {{{0}, {}, {3}}, 0, cutset_fault::kind::empty, 1, 1},
      {{{0}, {1, 3}, {}}, 0, cutset_fault::kind::unknown_event, 1, 1},
      {{{0}, {1}, {3}}, 1, cutset_fault::kind::unknown_event, 2, 1},
  };
  for (const row& r : rows) {
    cutset_list cuts;
    for (const auto& c : r.cuts) {
      for (symbol s : c) cuts.add(s);
      cuts.close_row();
    }
    cutset_fault fault;
    level_rows sorted = sort_by_level(cuts, r.from, cuts.size(), var_of, level_of, fault);
    EXPECT_EQ(fault.what, r.what);
    if (fault) {
      EXPECT_EQ(fault.position, r.position);
    }
    if (fault.what == cutset_fault::kind::unknown_event) {
      EXPECT_EQ(fault.event, 3u);
    }
    EXPECT_EQ(sorted.size(), r.rows_before);
  }
  // Levels ascend within a row and rows in lexicographic order.
  cutset_list cuts;
  for (symbol s : {0u, 2u, 0u}) cuts.add(s);  // levels 0, 2, 0
  cuts.close_row();
  cuts.add(1);  // level 1
  cuts.close_row();
  cuts.add(0);  // level 0
  cuts.close_row();
  cutset_fault fault;
  level_rows sorted = sort_by_level(cuts, 0, 3, var_of, level_of, fault);
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(std::vector<std::uint32_t>(sorted[0].begin(), sorted[0].end()), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(std::vector<std::uint32_t>(sorted[1].begin(), sorted[1].end()), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(std::vector<std::uint32_t>(sorted[2].begin(), sorted[2].end()), (std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace mcsq::quantify
