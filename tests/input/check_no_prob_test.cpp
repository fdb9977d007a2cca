/*
 * Checks check_no_prob through what it prints to standard output. A model_builder supplies the
 * names, the event table and the cut sets, and the captured output is compared as one string, so
 * wording, padding, order and counts are all fixed together. The second test covers a value that
 * cannot be read as a number, which must end in a run_error.
 */
#include "analysis/input/check_no_prob.h"

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"
#include "tests/input/model_builder.h"

namespace mcsq::input {
namespace {

using testing_input::model_builder;

std::string printed(const cutset_list& mcs_list, const event_table& bes,
                    const symbol_table& names) {
  ::testing::internal::CaptureStdout();
  check_no_prob(mcs_list, bes, names);
  return ::testing::internal::GetCapturedStdout();
}

TEST(CheckNoProb, CountsCutSetsPerEventInTableOrder) {
  model_builder m;
  // Z comes first in the table though A comes first in the cut sets.
  event_table bes = m.table({{"Z", 7.0}, {"P", 1.0}, {"A", 1.0000001}, {"N", -2.0}, {"U", 3.0}});
  // The bound is strict: P at exactly 1.0 gets no line, A at 1.0000001 does. Values kept as text
  // take part too, so T counts as 2.5.
  bes.insert(m.names.intern("T"), event_value::of_text("2.5"));
  bes.insert(m.names.intern("NAN"), event_value::of_text("nan"));
  cutset_list list = m.cuts({{"A", "A", "P"},
                             {"Z", "A"},
                             {"N", "P"},
                             {"T"},
                             {"NAN"},
                             {},
                             {"P"},
                             {"P"},
                             {"P"},
                             {"P"},
                             {"P"},
                             {"A", "Z", "A"}});
  ASSERT_EQ(list.size(), 12u);
  // A: 3 cut sets (twice in two of them); U: in none; P, N, NaN: probabilities.
  EXPECT_EQ(printed(list, bes, m.names),
            "Z found in  2 of 12 cutsets\n"
            "A found in  3 of 12 cutsets\n"
            "T found in  1 of 12 cutsets\n");
  // Each call reports afresh.
  EXPECT_EQ(printed(m.cuts({{"U"}}), bes, m.names), "U found in  1 of 1 cutsets\n");
  // Without cut sets nothing is printed, although Z, A, U and T still hold values above 1.
  EXPECT_EQ(printed(cutset_list(), bes, m.names), "");
}

TEST(CheckNoProb, AnUnreadableValueStopsBeforeAnyLine) {
  model_builder m;
  event_table bes = m.table({{"BIG", 5.0}});
  // BIG stands first and would earn a line, so the empty output below shows that the values are
  // read before printing starts. BAD precedes WORSE, and the message must name BAD.
  bes.insert(m.names.intern("BAD"), event_value::of_text("five"));
  bes.insert(m.names.intern("WORSE"), event_value::of_other("boolean"));
  cutset_list list = m.cuts({{"BIG"}});
  ::testing::internal::CaptureStdout();
  try {
    check_no_prob(list, bes, m.names);
    ADD_FAILURE() << "the bad value went through";
  } catch (const run_error& e) {
    EXPECT_NE(std::string(e.what()).find("'BAD'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace mcsq::input
