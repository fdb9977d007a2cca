/*
 * Checks how lists_of_parts splits a cut set list into groups that share no events, so that each
 * can be built alone. Each table row is turned into a cutset_list over a fresh small_model, split
 * with a minimum of two cut sets, and compared as text together with the list number given to each
 * cut set. An empty result means that the list is to be built whole.
 */
#include "analysis/quantify/independent_parts.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/quantify/level_rows.h"
#include "tests/quantify/small_model.h"

namespace mcsq::quantify {
namespace {

using testing_model::small_model;

// The cut sets of a list, each as its names joined, e.g. "A B".
std::vector<std::string> as_text(const small_model& m, const cutset_list& cuts) {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    std::string row;
    for (symbol s : cuts[i]) row += (row.empty() ? "" : " ") + std::string(m.names.name(s));
    rows.push_back(row);
  }
  return rows;
}

TEST(IndependentParts, ListsOfPartsLongEnoughToBeBuiltAlone) {
  struct row {
    std::string_view what;
    std::vector<std::vector<std::string_view>> cuts;
    std::vector<std::vector<std::string>> lists;  // empty: built whole
    // Entry i is the index in lists of the list that took cut set i: with {0, 1, 0, 1} the third
    // cut set, {"E"}, went to list 0, where it shares E with {"D", "E"}.
    std::vector<std::uint32_t> list_of_cutset;
  };
  // Lists come in the order of their first cut set. F and G are single cut sets, below the minimum
  // of two, so they share list 1, while a lone long part beside short ones gives no split.
  const std::vector<row> rows = {
      {"one part, linked through C", {{"A", "C"}, {"B", "C"}, {"D", "A"}}, {}, {}},
      {"two parts of two cut sets, in the order they come",
       {{"D", "E"}, {"A", "B"}, {"E"}, {"B", "C"}},
       {{"D E", "E"}, {"A B", "B C"}},
       {0, 1, 0, 1}},
      {"the short parts make one list together",
       {{"A", "B"}, {"F"}, {"D"}, {"B", "C"}, {"G"}, {"D", "E"}, {"A", "C"}},
       {{"A B", "B C", "A C"}, {"F", "G"}, {"D", "D E"}},
       {0, 1, 2, 0, 1, 2, 0}},
      {"one long part and short ones", {{"A", "B"}, {"F"}, {"B", "C"}, {"D"}}, {}, {}},
      {"an event that is not a variable", {{"A", "B"}, {"B"}, {"D", "X"}, {"D"}}, {}, {}},
      {"a cut set without events", {{"A", "B"}, {"B"}, {}, {"D"}, {"D", "E"}}, {}, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    small_model m;
    for (auto name : {"A", "B", "C", "D", "E", "F", "G"}) m.be(name, 0.1);
    cutset_list cuts;
    for (const auto& names : r.cuts) {
      for (auto name : names) cuts.add(m.names.intern(name));
      cuts.close_row();
    }
    // Sized only after the cut sets are interned, so that X, which is no basic event, has an entry
    // too and keeps not_a_variable.
    std::vector<std::uint32_t> var_of(m.names.size(), not_a_variable);
    for (std::size_t p = 0; p < m.be_list.size(); ++p) {
      var_of[m.be_list[p]] = static_cast<std::uint32_t>(p);
    }
    std::vector<std::uint32_t> list_of_cutset;
    const auto lists = lists_of_parts(cuts, var_of, m.be_list.size(), 2, &list_of_cutset);
    std::vector<std::vector<std::string>> got;
    for (const auto& list : lists) got.push_back(as_text(m, list));
    EXPECT_EQ(got, r.lists);
    // For a list built whole, the numbering is left unchecked.
    if (!lists.empty()) {
      EXPECT_EQ(list_of_cutset, r.list_of_cutset);
    }
  }
}

}  // namespace
}  // namespace mcsq::quantify
