#include "analysis/quantify/span_order.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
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

}  // namespace
}  // namespace mcsq::quantify
