#include "analysis/quantify/span_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/quantify/appearance_order.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {
namespace {

// A list whose symbols are their own variables unless marked otherwise.
struct variable_list {
  cutset_list cuts;
  std::vector<std::uint32_t> var_of;
  std::size_t variables = 0;
};

variable_list list_of(std::size_t variables, std::initializer_list<std::vector<symbol>> rows,
                      std::size_t symbols = 0) {
  variable_list l;
  l.variables = variables;
  l.var_of.assign(std::max(symbols, variables), not_a_variable);
  for (std::size_t v = 0; v < variables; ++v) l.var_of[v] = static_cast<std::uint32_t>(v);
  for (const auto& row : rows) {
    for (symbol s : row) l.cuts.add(s);
    l.cuts.close_row();
  }
  return l;
}

bool is_permutation_of(const std::vector<std::uint32_t>& order, std::size_t variables) {
  std::vector<std::uint32_t> all(variables);
  std::iota(all.begin(), all.end(), 0u);
  return std::is_permutation(order.begin(), order.end(), all.begin(), all.end());
}

// Over the cut sets, the distance between the levels of their first and last
// variable in `order` (the variable at each level); symbols without a
// variable are left out.
long long total_span(const variable_list& l, const std::vector<std::uint32_t>& order) {
  std::vector<long long> level(l.variables);
  for (std::size_t k = 0; k < order.size(); ++k) level[order[k]] = static_cast<long long>(k);
  long long total = 0;
  for (auto row : l.cuts) {
    long long lo = -1, hi = -1;
    for (symbol s : row) {
      if (l.var_of[s] == not_a_variable) continue;
      const long long at = level[l.var_of[s]];
      lo = lo < 0 ? at : std::min(lo, at);
      hi = std::max(hi, at);
    }
    if (lo >= 0) total += hi - lo;
  }
  return total;
}

std::vector<std::uint32_t> table_order(std::size_t variables) {
  std::vector<std::uint32_t> order(variables);
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

// Two independent groups of 8 events, interleaved in the table as
// a1 b1 a2 b2 ...: a's are the even variables, b's the odd ones. Each cut set
// joins neighbours of one group, the two groups' cut sets taking turns, so
// that the appearance order interleaves them too.
variable_list two_groups() {
  variable_list l;
  l.variables = 16;
  for (std::uint32_t v = 0; v < 16; ++v) l.var_of.push_back(v);
  for (std::uint32_t k = 0; k + 1 < 8; ++k) {
    for (std::uint32_t group : {0u, 1u}) {
      l.cuts.add(2 * k + group);
      l.cuts.add(2 * (k + 1) + group);
      if (k + 2 < 8) l.cuts.add(2 * (k + 2) + group);
      l.cuts.close_row();
    }
  }
  return l;
}

TEST(SpanOrder, IsAPermutationOfEveryVariableUsedOrNot) {
  // Variables 4 and 5 are never named, symbol 7 is no variable.
  variable_list l = list_of(6, {{3, 1}, {7, 0, 3}, {2}}, 8);
  auto order = span_order(l.cuts, l.var_of, l.variables);
  EXPECT_TRUE(is_permutation_of(order, 6));
}

TEST(SpanOrder, SeparatesInterleavedGroups) {
  const variable_list l = two_groups();
  auto order = span_order(l.cuts, l.var_of, l.variables);
  ASSERT_TRUE(is_permutation_of(order, l.variables));
  const long long in_table = total_span(l, table_order(l.variables));
  const long long in_appearance =
      total_span(l, appearance_order(l.cuts, l.var_of, l.variables));
  const long long found = total_span(l, order);
  EXPECT_LT(found, in_table);
  EXPECT_LT(found, in_appearance);
}

TEST(SpanOrder, StoppedAtOnceGivesTheBetterStart) {
  const variable_list l = two_groups();
  const auto appearance = appearance_order(l.cuts, l.var_of, l.variables);
  ASSERT_LT(total_span(l, appearance), total_span(l, table_order(l.variables)));

  std::vector<std::uint64_t> told;
  auto order = span_order(l.cuts, l.var_of, l.variables, [&](std::uint64_t visits) {
    told.push_back(visits);
    return false;
  });
  ASSERT_TRUE(is_permutation_of(order, l.variables));
  EXPECT_EQ(total_span(l, order), total_span(l, appearance));
  // Once from each start, and the events read so far only grow.
  EXPECT_LE(told.size(), 2u);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_GT(told.front(), 0u);

  std::size_t rounds = 0;
  span_order(l.cuts, l.var_of, l.variables, [&](std::uint64_t) {
    ++rounds;
    return true;
  });
  EXPECT_GT(rounds, told.size());

  // Stopped after a few rounds: still an order, and no worse than the starts.
  std::size_t left = 3;
  order = span_order(l.cuts, l.var_of, l.variables, [&](std::uint64_t) { return --left > 0; });
  ASSERT_TRUE(is_permutation_of(order, l.variables));
  EXPECT_LE(total_span(l, order), total_span(l, appearance));
}

// Random cut sets of two to four events among six neighbours, the variables
// numbered in a random order.
variable_list neighbourhoods(unsigned seed) {
  const std::uint32_t events = 24;
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> number(events);
  std::iota(number.begin(), number.end(), 0u);
  std::shuffle(number.begin(), number.end(), rng);
  variable_list l;
  l.variables = events;
  for (std::uint32_t v = 0; v < events; ++v) l.var_of.push_back(v);
  for (int k = 0; k < 300; ++k) {
    const std::uint32_t base = rng() % events;
    for (int e = 2 + static_cast<int>(rng() % 3); e > 0; --e) {
      l.cuts.add(number[(base + rng() % 6) % events]);
    }
    l.cuts.close_row();
  }
  return l;
}

// Asked for, the other start's order is the least span that FORCE reaches from
// the start that did not reach the least of both, run on its own: the order
// that the same list gives with its variables numbered in appearance order,
// where the two starts are one. The order of the least span stays as it was;
// the other, run further, may have a smaller span still.
TEST(SpanOrder, GivesTheOtherStartsOwnLeastSpanOnRequest) {
  int others = 0;  // lists where the BE table's start reached the least span
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    const variable_list l = neighbourhoods(seed);
    std::vector<std::uint32_t> other;
    const auto least = span_order(l.cuts, l.var_of, l.variables,
                                  [](std::uint64_t) { return true; }, &other);
    EXPECT_EQ(least, span_order(l.cuts, l.var_of, l.variables));
    ASSERT_TRUE(is_permutation_of(other, l.variables));

    // The appearance start's own least span, from the list renumbered.
    const auto appearance = appearance_order(l.cuts, l.var_of, l.variables);
    variable_list renumbered = l;
    for (std::uint32_t k = 0; k < l.variables; ++k) renumbered.var_of[appearance[k]] = k;
    auto own = span_order(renumbered.cuts, renumbered.var_of, renumbered.variables);
    for (auto& v : own) v = appearance[v];
    // Either that start reached the least span, or it is the other one.
    EXPECT_TRUE(own == least || own == other);
    if (own != least) ++others;
  }
  EXPECT_GT(others, 0);
}

TEST(SpanOrder, ListsWithoutUsableVariables) {
  struct row {
    const char* what;
    variable_list list;
  };
  const row rows[] = {
      {"no cut sets, no variables", list_of(0, {})},
      {"no cut sets", list_of(3, {})},
      {"only events outside the table", list_of(3, {{5, 4}, {6}}, 7)},
      {"only empty cut sets", list_of(3, {{}, {}})},
      {"one event each", list_of(3, {{2}, {0}, {}, {5}}, 6)},
  };
  for (const row& r : rows) {
    auto order = span_order(r.list.cuts, r.list.var_of, r.list.variables);
    EXPECT_TRUE(is_permutation_of(order, r.list.variables)) << r.what;
  }
}

// A ladder of `rungs` rungs (cut sets {x_i, y_i} and {x_i, x_i+1, z_i}) whose
// variables are numbered in a shuffled order, its cut sets shuffled too:
// no table or appearance order follows the chain.
variable_list shuffled_ladder(std::uint32_t rungs) {
  std::vector<std::uint32_t> number(3 * rungs);
  std::iota(number.begin(), number.end(), 0u);
  std::mt19937 shuffle(11);
  std::shuffle(number.begin(), number.end(), shuffle);
  auto x = [&](std::uint32_t i) { return number[3 * i]; };
  std::vector<std::vector<std::uint32_t>> rows;
  for (std::uint32_t i = 0; i < rungs; ++i) {
    rows.push_back({x(i), number[3 * i + 1]});
    if (i + 1 < rungs) rows.push_back({x(i), x(i + 1), number[3 * i + 2]});
  }
  std::shuffle(rows.begin(), rows.end(), shuffle);
  variable_list l;
  l.variables = 3 * rungs;
  for (std::uint32_t v = 0; v < l.variables; ++v) l.var_of.push_back(v);
  for (const auto& row : rows) {
    for (std::uint32_t v : row) l.cuts.add(v);
    l.cuts.close_row();
  }
  return l;
}

TEST(StaticStart, BreadthFirstOrderUnfoldsAShuffledChain) {
  // In the chain's own order every cut set spans at most 4 levels; FORCE
  // from a shuffled order folds the chain and spans many times that.
  const variable_list l = shuffled_ladder(200);
  const auto order = breadth_first_order(l.cuts, l.var_of, l.variables);
  ASSERT_TRUE(is_permutation_of(order, l.variables));
  EXPECT_LE(total_span(l, order), 4 * static_cast<long long>(l.cuts.size()));
  const static_start start = least_span_start(l.cuts, l.var_of, l.variables);
  EXPECT_LE(start.span, static_cast<double>(total_span(l, order)));
  EXPECT_EQ(start.table_span, static_cast<double>(total_span(l, table_order(l.variables))));
  EXPECT_EQ(start.span, static_cast<double>(total_span(l, start.order)));
}

TEST(StaticStart, PartsStayTogetherAndUnnamedVariablesFollow) {
  // Two parts, {0, 5, 3} and {1, 4}, named alternately; 2 and 6 never named.
  const variable_list l = list_of(7, {{0, 5}, {1, 4}, {5, 3}, {4, 1}});
  const auto order = breadth_first_order(l.cuts, l.var_of, l.variables);
  ASSERT_TRUE(is_permutation_of(order, l.variables));
  EXPECT_EQ(total_span(l, order), 1 + 1 + 1 + 1);
  EXPECT_EQ(std::vector<std::uint32_t>(order.end() - 2, order.end()),
            (std::vector<std::uint32_t>{2, 6}));
}

TEST(StaticStart, KeepsTheTableWhereItsSpanIsLeast) {
  const variable_list l = list_of(4, {{0, 1}, {1, 2}, {2, 3}});
  const static_start start = least_span_start(l.cuts, l.var_of, l.variables);
  EXPECT_EQ(start.order, table_order(4));
  EXPECT_EQ(start.span, 3.0);
  EXPECT_EQ(start.table_span, 3.0);
  // Nothing to order: the table, at no span.
  const variable_list none = list_of(2, {{3}}, 4);
  EXPECT_EQ(least_span_start(none.cuts, none.var_of, none.variables).order, table_order(2));
}

}  // namespace
}  // namespace mcsq::quantify
