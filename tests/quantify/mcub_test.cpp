/*
 * Checks the bound 1 − ∏(1 − product of the cut set's values) that mcub_cutset_quantifier computes
 * from a cut set list and the basic event table. One test compares results bit for bit; the other
 * two expect quantify() to throw a run_error that names the event whose value cannot be had.
 */
#include "analysis/quantify/mcub_cutset_quantifier.h"

#include <string>

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"
#include "tests/quantify/small_model.h"

namespace mcsq::quantify {
namespace {

using testing_model::small_model;

TEST(Mcub, FollowsTheBoundOverCutSetsAsComputed) {
  small_model m;
  m.be("A", 0.1);
  m.be("B", 0.2);
  m.be("C", 0.3);
  m.be("BIG", 1.5);
  m.be("T", event_value::of_text(" 2.5e-1 "));
  struct row {
    cutset_list cuts;
    double expected;
  };
  // The expected values repeat the floating-point steps in order, since EXPECT_EQ allows no
  // rounding difference; 1.0 - (1.0 - a * b) is therefore not shortened to a * b.
  const double a = 0.1, b = 0.2, c = 0.3, big = 1.5;
  // A repeated event counts twice (a * a), and an empty cut set has product 1, so its factor 0
  // makes the result 1.
  const row rows[] = {
      {m.cuts({}), 0.0},
      {m.cuts({{"A", "B"}}), 1.0 - (1.0 - a * b)},
      {m.cuts({{"A"}, {"B"}}), 1.0 - (1.0 - a) * (1.0 - b)},
      {m.cuts({{"A", "A"}, {"C"}}), 1.0 - (1.0 - a * a) * (1.0 - c)},
      {m.cuts({{"A"}, {}, {"C"}}), 1.0},
      // No range test: a value above 1 gives a negative factor and a result above 1.
      {m.cuts({{"BIG"}, {"B"}}), 1.0 - (1.0 - big) * (1.0 - b)},
      {m.cuts({{"T", "A"}}), 1.0 - (1.0 - 0.25 * a)},
  };
  for (const row& r : rows) {
    mcub_cutset_quantifier mcub(r.cuts, m.bes, m.names);
    EXPECT_EQ(mcub.quantify(), r.expected);
    EXPECT_EQ(mcub.quantify(), r.expected) << "a second call must give the same";
  }
}

TEST(Mcub, ConsultsOnlyTheBasicEventTable) {
  small_model m;
  m.be("A", 0.5);
  m.ie("IE1", 0.25);
  cutset_list cuts = m.cuts({{"A", "IE1"}});
  mcub_cutset_quantifier mcub(cuts, m.bes, m.names);
  try {
    // The quantifier is constructed outside the try, so the error has to come from this call.
    mcub.quantify();
    FAIL() << "an event outside the BE table must stop the run";
  } catch (const run_error& e) {
    EXPECT_NE(std::string(e.what()).find("'IE1'"), std::string::npos) << e.what();
  }
}

TEST(Mcub, AValueThatIsNotANumberStopsTheRunNamingTheEvent) {
  small_model m;
  m.be("A", 0.5);
  m.be("BAD", event_value::of_text("high"));
  cutset_list cuts = m.cuts({{"A"}, {"BAD"}});
  mcub_cutset_quantifier mcub(cuts, m.bes, m.names);
  try {
    mcub.quantify();
    FAIL() << "a text value that is no number must stop the run";
  } catch (const run_error& e) {
    EXPECT_NE(std::string(e.what()).find("'BAD'"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace mcsq::quantify
