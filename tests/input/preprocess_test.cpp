/*
 * Checks preprocess, which gives a substitute name to each BE whose name holds one of a set of
 * special characters and returns the renames, the new BE table and the rewritten cut sets. The BE
 * table is moved in and must not be read afterwards. The substitutes are interned in the builder's
 * own symbol table, which is why the tests can read all three results back through it.
 */
#include "analysis/input/preprocess.h"

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"
#include "tests/input/model_builder.h"

namespace mcsq::input {
namespace {

using testing_input::model_builder;
using testing_input::names_t;
using testing_input::rows_t;

TEST(Preprocess, RenamesByPositionMovesRenamedBesLastAndRewritesEveryCutSet) {
  model_builder m;
  event_table bes = m.table({{"A", 0.1}, {"B/1", 0.2}, {"C", 0.3}, {"D-2", 0.4}});
  cutset_list cutsets = m.cuts({{"IE1", "B/1", "C"}, {"D-2", "IE1", "D-2"}, {"IE1"}});
  // The number in a substitute is the position in the incoming table, from 0, not a count of
  // renames: B/1 at 1 and D-2 at 3 become SUBS_ID_1 and SUBS_ID_3.
  auto [sub_map, new_bes, new_mcs] = preprocess(std::move(bes), cutsets, m.names);

  ASSERT_EQ(sub_map.size(), 2u);
  EXPECT_EQ(m.names.name(sub_map[0].first), "B/1");
  EXPECT_EQ(m.names.name(sub_map[0].second), "SUBS_ID_1");
  EXPECT_EQ(m.names.name(sub_map[1].first), "D-2");
  EXPECT_EQ(m.names.name(sub_map[1].second), "SUBS_ID_3");
  EXPECT_EQ(m.keys(new_bes), (names_t{"A", "C", "SUBS_ID_1", "SUBS_ID_3"}));
  EXPECT_EQ(new_bes.find(m.names.find("SUBS_ID_3"))->number, 0.4);
  EXPECT_EQ(new_bes.find(m.names.find("B/1")), nullptr);
  EXPECT_EQ(m.rows(new_mcs),
            (rows_t{{"IE1", "SUBS_ID_1", "C"}, {"SUBS_ID_3", "IE1", "SUBS_ID_3"}, {"IE1"}}));
  // The input list is read, not changed.
  EXPECT_EQ(m.rows(cutsets)[0], (names_t{"IE1", "B/1", "C"}));
}

TEST(Preprocess, EachListedCharacterAndOnlyThoseCausesARename) {
  // Position i holds a name with the i-th listed character; then names with
  // characters outside the list, then one with several listed characters.
  model_builder m;
  event_table bes;
  const std::string listed = "/\\+-&|<=>*():";
  for (char c : listed)
    bes.insert(m.names.intern(std::string("X") + c + "Y"), event_value::of(0.1));
  for (const char* kept : {"plain", "with space", "dot.ted", "under_score", "digits09", "#!?%$@~^"})
    bes.insert(m.names.intern(kept), event_value::of(0.1));
  bes.insert(m.names.intern("a-b/c"), event_value::of(0.1));

  auto [sub_map, new_bes, new_mcs] = preprocess(std::move(bes), cutset_list(), m.names);
  // 13 listed characters give 13 renames; a-b/c adds one, although it holds two of them.
  ASSERT_EQ(sub_map.size(), listed.size() + 1);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(m.names.name(sub_map[i].second), "SUBS_ID_" + std::to_string(i)) << listed[i];
  }
  EXPECT_EQ(m.names.name(sub_map.back().first), "a-b/c");
  // The 13 listed names fill positions 0 to 12 and the 6 kept ones 13 to 18, so a-b/c stands at
  // 19.
  EXPECT_EQ(m.names.name(sub_map.back().second), "SUBS_ID_19");
  EXPECT_EQ(m.keys(new_bes)[0], "plain");
  EXPECT_EQ(m.keys(new_bes)[5], "#!?%$@~^");
  EXPECT_TRUE(new_mcs.empty());
}

TEST(Preprocess, NamesOutsideTheBeTableStayEvenWithListedCharacters) {
  model_builder m;
  event_table bes = m.table({{"A", 0.1}, {"B", 0.2}});
  // IE-1 and X/Y hold listed characters but are not in the table, and only table entries are
  // renamed.
  cutset_list cutsets = m.cuts({{"IE-1", "A", "X/Y"}, {"IE-1", "B"}});
  auto [sub_map, new_bes, new_mcs] = preprocess(std::move(bes), cutsets, m.names);
  EXPECT_TRUE(sub_map.empty());
  EXPECT_EQ(m.keys(new_bes), (names_t{"A", "B"}));
  EXPECT_EQ(new_mcs, cutsets);
}

TEST(Preprocess, ASubstituteThatIsAlreadyABeNameStopsTheRun) {
  model_builder m;
  // B/1 at position 1 would become SUBS_ID_1, which position 0 already holds; going on would make
  // two events one.
  event_table bes = m.table({{"SUBS_ID_1", 0.1}, {"B/1", 0.2}});
  try {
    preprocess(std::move(bes), cutset_list(), m.names);
    FAIL() << "the collision went through";
  } catch (const run_error& e) {
    std::string message = e.what();
    EXPECT_NE(message.find("'B/1'"), std::string::npos) << message;
    EXPECT_NE(message.find("'SUBS_ID_1'"), std::string::npos) << message;
  }
  // A substitute that is only some other name of the run (not a BE) is fine.
  model_builder n;
  event_table other = n.table({{"A", 0.1}, {"B/1", 0.2}});
  cutset_list cutsets = n.cuts({{"SUBS_ID_0", "B/1"}});
  auto [sub_map, new_bes, new_mcs] = preprocess(std::move(other), cutsets, n.names);
  EXPECT_EQ(n.rows(new_mcs), (rows_t{{"SUBS_ID_0", "SUBS_ID_1"}}));
}

}  // namespace
}  // namespace mcsq::input
