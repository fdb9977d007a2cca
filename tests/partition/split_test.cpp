/*
 * Checks how cut sets are divided by IE. strip_ie takes the IEs out of one row and returns the
 * key, split_by_ie groups a list or a slice of it under such keys, and split_mcs_standard cuts a
 * list at a limit into a BDD part and an MCUB part, both grouped that way. The maps are compared
 * as vectors of names and rows, so the order of keys and rows counts as much as their content.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "analysis/common/run_error.h"
#include "analysis/partition/split_by_ie.h"
#include "analysis/partition/split_mcs_standard.h"
#include "analysis/partition/strip_ie.h"
#include "tests/input/model_builder.h"

namespace mcsq::partition {
namespace {

using testing_input::model_builder;
using testing_input::names_t;
using testing_input::rows_t;

/// A per-IE map by name: every key with its stripped cut sets.
std::vector<std::pair<std::string, rows_t>> by_name(const per_ie_map& map, const model_builder& m) {
  std::vector<std::pair<std::string, rows_t>> out;
  for (const auto& [key, list] : map)
    out.emplace_back(std::string(m.names.name(key)), m.rows(list));
  return out;
}
using map_t = std::vector<std::pair<std::string, rows_t>>;

TEST(StripIe, TheLastIeIsTheKeyAndEveryIeLeavesTheRow) {
  model_builder m;
  event_table ies = m.table({{"A", 1.0}, {"B", 1.0}});
  struct strip_case {
    const char* what;
    cutset_list row;
    std::string key;  // empty for none
    names_t stripped;
  };
  const strip_case cases[] = {
      {"IE alone", m.cuts({{"A"}}), "A", {}},
      {"A then B", m.cuts({{"A", "X", "B", "Y"}}), "B", {"X", "Y"}},
      {"same IE twice", m.cuts({{"A", "X", "A"}}), "A", {"X"}},
      {"BE twice", m.cuts({{"X", "B", "X"}}), "B", {"X", "X"}},
      {"no IE", m.cuts({{"X", "Y"}}), "", {"X", "Y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A row already in the list shows that strip_ie appends exactly one row and leaves earlier
    // ones alone. The row is appended even if nothing remains of it, as for the lone IE, or if it
    // had no IE.
    cutset_list into = m.cuts({{"EARLIER"}});
    symbol key = strip_ie(c.row[0], ies, into);
    // no_symbol is the answer for a row without an IE; it belongs to no name, so it is turned into
    // the empty key before any lookup.
    EXPECT_EQ(key == no_symbol ? "" : std::string(m.names.name(key)), c.key);
    EXPECT_EQ(m.rows(into), (rows_t{{"EARLIER"}, c.stripped}));
  }
}

TEST(SplitByIe, GroupsInOrderOfFirstOccurrence) {
  model_builder m;
  event_table ies = m.table({{"A", 1.0}, {"B", 1.0}, {"C", 1.0}});
  cutset_list list = m.cuts({{"B", "X"}, {"Y", "A"}, {"X", "B", "Z"}, {"A"}});
  // B leads because the first row names it, although A is first in the table. C occurs in no row
  // and gets no key, and the row {A} leaves an empty cut set under A.
  EXPECT_EQ(by_name(split_by_ie(list, ies), m),
            (map_t{{"B", {{"X"}, {"X", "Z"}}}, {"A", {{"Y"}, {}}}}));
  EXPECT_TRUE(split_by_ie(cutset_list(), ies).empty());
  // A slice groups only its rows.
  EXPECT_EQ(by_name(split_by_ie(list, 1, 3, ies), m), (map_t{{"A", {{"Y"}}}, {"B", {{"X", "Z"}}}}));
}

TEST(SplitByIe, ARowWithoutIeStopsTheRunWithItsPosition) {
  model_builder m;
  event_table ies = m.table({{"A", 1.0}});
  cutset_list list = m.cuts({{"A"}, {"A", "X"}, {"X"}, {"A"}});
  // The position in the message counts from 1 in the whole list, not in the slice: the bad row at
  // index 2 is cut set 3 from either start.
  for (std::size_t first : {0u, 2u}) {
    try {
      split_by_ie(list, first, list.size(), ies);
      ADD_FAILURE() << "the row went through";
    } catch (const run_error& e) {
      EXPECT_NE(std::string(e.what()).find("cut set 3 "), std::string::npos) << e.what();
    }
  }
}

/// Two IEs A and B, three cut sets each, A's first; IE C names none.
struct split_fixture : ::testing::Test {
  // Must stay the first member: the initializers below use it, and members are initialized in
  // order of declaration.
  model_builder m;
  event_table ies = m.table({{"A", 1.0}, {"B", 1.0}, {"C", 1.0}});
  event_table bes = m.table({{"X1", 0.1}, {"X2", 0.1}, {"X3", 0.1}, {"UNUSED", 0.1}});
  cutset_list cutsets =
      m.cuts({{"A", "X1"}, {"A", "X2"}, {"A", "X3"}, {"B", "X1"}, {"X2", "B"}, {"B", "X3"}});

  struct result {
    map_t bdd, mcub;
    std::string printed;
  };
  result split(double N, const cutset_list& list) {
    ::testing::internal::CaptureStdout();
    auto [bdd, mcub, be_order] = split_mcs_standard(ies, bes, list, N);
    std::string printed = ::testing::internal::GetCapturedStdout();
    names_t order;
    for (symbol s : be_order) order.emplace_back(m.names.name(s));
    // Checked on each split: the BE order is that of the table, whatever the limit, and includes
    // UNUSED, which no cut set names.
    EXPECT_EQ(order, (names_t{"X1", "X2", "X3", "UNUSED"}));
    return {by_name(bdd, m), by_name(mcub, m), printed};
  }
};

TEST_F(split_fixture, CutsTheWholeListAtTheLimit) {
  const map_t all_a = {{"A", {{"X1"}, {"X2"}, {"X3"}}}};
  // Once the limit takes in the whole list, the MCUB map holds an empty list for each IE of the
  // table, even C. The BDD map never gets such empty entries.
  const map_t none_for_mcub = {{"A", {}}, {"B", {}}, {"C", {}}};
  const map_t all = {{"A", {{"X1"}, {"X2"}, {"X3"}}}, {"B", {{"X1"}, {"X2"}, {"X3"}}}};
  struct limit_case {
    double N;
    map_t bdd, mcub;
    std::string printed;
  };
  // Fractions are dropped towards zero: 2.9 sends two cut sets to the BDD, and -3.7 acts as -3,
  // which leaves 6 - 3 = 3 for it. A limit such as 1e300 fits no integer type, and converting it
  // directly would be undefined behaviour; it must give the same as 6.0, and -1e300 the same as
  // -6.0.
  const limit_case cases[] = {
      {0.0, {}, all, ""},
      {-0.0, {}, all, ""},
      {0.5, {}, all, "Invalid MCS limit\n"},
      {1.0, {{"A", {{"X1"}}}}, {{"A", {{"X2"}, {"X3"}}}, {"B", {{"X1"}, {"X2"}, {"X3"}}}}, ""},
      {2.9, {{"A", {{"X1"}, {"X2"}}}}, {{"A", {{"X3"}}}, {"B", {{"X1"}, {"X2"}, {"X3"}}}}, ""},
      {4.0, {{"A", {{"X1"}, {"X2"}, {"X3"}}}, {"B", {{"X1"}}}}, {{"B", {{"X2"}, {"X3"}}}}, ""},
      {6.0, all, none_for_mcub, ""},
      {7.5, all, none_for_mcub, ""},
      {1e300, all, none_for_mcub, ""},
      {std::numeric_limits<double>::max(), all, none_for_mcub, ""},
      // A negative limit -k leaves the last k cut sets to the MCUB.
      {-2.0,
       {{"A", {{"X1"}, {"X2"}, {"X3"}}}, {"B", {{"X1"}}}},
       {{"B", {{"X2"}, {"X3"}}}},
       "Invalid MCS limit\n"},
      {-3.7, all_a, {{"B", {{"X1"}, {"X2"}, {"X3"}}}}, "Invalid MCS limit\n"},
      {-0.5, {}, all, "Invalid MCS limit\n"},
      {-6.0, {}, all, "Invalid MCS limit\n"},
      {-1e300, {}, all, "Invalid MCS limit\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("N = " + std::to_string(c.N));
    result r = split(c.N, cutsets);
    EXPECT_EQ(r.bdd, c.bdd);
    EXPECT_EQ(r.mcub, c.mcub);
    EXPECT_EQ(r.printed, c.printed);
  }
}

TEST_F(split_fixture, AnEmptyListGivesEntriesOnlyForAPositiveLimit) {
  const cutset_list empty;
  const map_t none_for_mcub = {{"A", {}}, {"B", {}}, {"C", {}}};
  EXPECT_EQ(split(0.0, empty).mcub, map_t{});
  // With no cut sets even 0.5 reaches past the end of the list, so the empty MCUB entries appear.
  // For the six cut sets above, the same limit sent everything to the MCUB.
  result half = split(0.5, empty);
  EXPECT_EQ(half.bdd, map_t{});
  EXPECT_EQ(half.mcub, none_for_mcub);
  EXPECT_EQ(half.printed, "Invalid MCS limit\n");
  EXPECT_EQ(split(3.0, empty).mcub, none_for_mcub);
}

TEST_F(split_fixture, ALimitThatIsNoNumberStopsAfterItsLine) {
  // The line about the limit comes before the throw, and only negative infinity earns it; positive
  // infinity and NaN throw without printing.
  const std::pair<double, std::string> cases[] = {
      {std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {-std::numeric_limits<double>::infinity(), "Invalid MCS limit\n"},
  };
  for (const auto& [N, line] : cases) {
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(split_mcs_standard(ies, bes, cutsets, N), run_error) << N;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), line) << N;
  }
}

TEST_F(split_fixture, ARowWithoutIeStopsTheRunWhateverTheLimit) {
  cutset_list bad = m.cuts({{"A", "X1"}, {"B"}, {"X1"}});
  // The limits put the bad third row on either side of the cut: 3.0 gives it to the BDD, while 2.0
  // and -1.0 make it the first row of the MCUB part. Its number must be 3 each time.
  for (double N : {0.0, 1.0, 2.0, 3.0, 1e300, -1.0}) {
    ::testing::internal::CaptureStdout();
    try {
      split_mcs_standard(ies, bes, bad, N);
      ADD_FAILURE() << N;
    } catch (const run_error& e) {
      EXPECT_NE(std::string(e.what()).find("cut set 3 "), std::string::npos) << e.what();
    }
    ::testing::internal::GetCapturedStdout();
  }
}

}  // namespace
}  // namespace mcsq::partition
