/*
 * Exercises three containers that work on symbol ids: symbol_table gives names dense ids,
 * ordered_table keeps values by id in insertion order, and cutset_list stores rows of ids one
 * after another.
 */
#include <string>

#include <gtest/gtest.h>

#include "analysis/common/cutset_list.h"
#include "analysis/common/ordered_table.h"
#include "analysis/common/symbol_table.h"

namespace mcsq {
namespace {

TEST(SymbolTable, InternsEachNameOnceAndKeepsViewsValidAsItGrows) {
  symbol_table names;
  symbol a = names.intern("A");
  std::string_view first = names.name(a);
  // "A" has id 0, so EVENT-i gets i + 1 and EVENT-19999 gets 20000. The view taken before the
  // growth must still read "A" afterwards.
  for (int i = 0; i < 20000; ++i) names.intern("EVENT-" + std::to_string(i));  // many blocks
  EXPECT_EQ(names.intern("A"), a);
  EXPECT_EQ(names.find("EVENT-19999"), 20000u);
  EXPECT_EQ(names.find("missing"), no_symbol);
  EXPECT_EQ(first, "A");
  EXPECT_EQ(names.name(names.intern("Ünïcødé ✓")), "Ünïcødé ✓");
  EXPECT_EQ(names.name(names.intern(std::string(100000, 'x'))).size(), 100000u);
  EXPECT_NE(names.intern(""), names.intern(" "));
}

TEST(OrderedTable, KeepsInsertionOrderAndFindsByKey) {
  ordered_table<double> table;
  for (symbol s : {7u, 2u, 40u, 0u}) EXPECT_TRUE(table.insert(s, s * 0.5));
  EXPECT_FALSE(table.insert(2, 99.0));  // a present key keeps place and value
  std::vector<symbol> order;
  for (const auto& [key, value] : table) order.push_back(key);
  EXPECT_EQ(order, (std::vector<symbol>{7, 2, 40, 0}));
  EXPECT_EQ(*table.find(2), 1.0);
  EXPECT_EQ(table.position(40), 2u);
  EXPECT_EQ(table.find(3), nullptr);
  EXPECT_EQ(table.find(100000), nullptr);
  // A missing key is appended: four keys hold positions 0 to 3, so key 5 lands at 4.
  table[5] = 1.5;
  EXPECT_EQ(table.position(5), 4u);
}

TEST(CutsetList, HoldsRowsFlatIncludingEmptyOnes) {
  cutset_list list;
  list.push_back(std::vector<symbol>{1, 2, 2});
  list.close_row();  // an empty cut set
  list.add(9);
  list.close_row();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(std::vector<symbol>(list[0].begin(), list[0].end()), (std::vector<symbol>{1, 2, 2}));
  EXPECT_TRUE(list[1].empty());
  EXPECT_EQ(list[2][0], 9u);
  // The extra 1 per row makes the empty row count: 4 + 1 + 2 = 7.
  std::size_t rows = 0;
  for (auto row : list) rows += row.size() + 1;
  EXPECT_EQ(rows, 7u);
}

}  // namespace
}  // namespace mcsq
