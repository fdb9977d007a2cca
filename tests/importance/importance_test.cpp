#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/quantify/create_bdd.h"
#include "analysis/quantify/join_portions.h"
#include "analysis/importance/bdd_conditionals.h"
#include "analysis/common/compensated_sum.h"
#include "analysis/importance/importance_measures.h"
#include "analysis/importance/mcub_conditionals.h"
#include "analysis/quantify/mcub_cutset_quantifier.h"
#include "analysis/quantify/quantify_node.h"
#include "tests/quantify/built_engines.h"
#include "tests/quantify/small_model.h"

namespace mcsq::importance {
namespace {

using testing_model::small_model;

/// One initiating event: its two portions (either may be absent) and its
/// frequency.
struct ie_case {
  std::optional<cutset_list> bdd;
  std::optional<cutset_list> mcub;
  double frequency;
};

struct quantified {
  double f1 = 0.0, f2 = 0.0;
  frequency_conditionals conditionals;
};

/// The IE's frequency exactly as a run forms it: the definition the measures
/// are checked against, rerun with whatever values `m` holds now.
template <class E>
double frequency_as_run(const small_model& m, const ie_case& c) {
  double f1 = 0.0, f2 = 0.0;
  if (c.bdd) {
    ::testing::internal::CaptureStdout();
    auto [bdd, top] = quantify::create_bdd<E>(*c.bdd, m.be_list, m.names);
    f1 = quantify::quantify_node<E>(bdd, top, m.bes, m.ies, m.names) * c.frequency;
    ::testing::internal::GetCapturedStdout();
  }
  if (c.mcub)
    f2 = quantify::mcub_cutset_quantifier(*c.mcub, m.bes, m.names).quantify() * c.frequency;
  return quantify::join_portions(f1, f2, c.frequency);
}

/// The same run with the one-pass conditionals of both portions; with
/// `reorder`, the engine reorders the diagram before they are taken.
template <class E>
quantified with_conditionals(const small_model& m, const ie_case& c, bool reorder = false) {
  quantified r;
  conditional_values bdd_c, mcub_c;
  if (c.bdd) {
    ::testing::internal::CaptureStdout();
    auto [bdd, top] = quantify::create_bdd<E>(*c.bdd, m.be_list, m.names);
    r.f1 = quantify::quantify_node<E>(bdd, top, m.bes, m.ies, m.names) * c.frequency;
    ::testing::internal::GetCapturedStdout();
    if (reorder) E::reorder(bdd);
    bdd_c = bdd_conditionals<E>(bdd, top, m.bes, m.ies, m.names);
  }
  double bound = std::nan("");
  if (c.mcub) {
    r.f2 = quantify::mcub_cutset_quantifier(*c.mcub, m.bes, m.names).quantify() * c.frequency;
    mcub_c = mcub_conditionals(*c.mcub, m.bes, m.names, &bound);
  }
  r.conditionals = ie_conditionals(c.bdd ? &*c.bdd : nullptr, bdd_c, c.mcub ? &*c.mcub : nullptr,
                                   mcub_c, c.frequency, r.f1, r.f2, m.bes, bound * c.frequency);
  return r;
}

/// The rerun with the value of `be` set to `value`.
template <class E>
double rerun_with(small_model& m, const ie_case& c, symbol be, double value) {
  event_value* slot = m.bes.find(be);
  event_value kept = *slot;
  *slot = event_value::of(value);
  double f = frequency_as_run<E>(m, c);
  *slot = kept;
  return f;
}

/// The BEs of the case's cut sets, in BE-table order.
std::vector<symbol> named_bes(const small_model& m, const ie_case& c) {
  std::vector<symbol> out;
  for (const auto& [be, value] : m.bes) {
    bool named = false;
    for (const auto* list : {c.bdd ? &*c.bdd : nullptr, c.mcub ? &*c.mcub : nullptr}) {
      if (list == nullptr) continue;
      auto e = list->elements();
      named = named || std::find(e.begin(), e.end(), be) != e.end();
    }
    if (named) out.push_back(be);
  }
  return out;
}

/// Every conditional against its rerun: `relative` bounds the error against
/// the rerun's own value, `absolute` against the larger of the frequencies
/// and the IE's own frequency: the MCUB rounds each factor 1 − row value on
/// the scale of 1, so a rerun of it is only that close to any other form.
template <class E>
void expect_matches_reruns(small_model& m, const ie_case& c, double relative, double absolute,
                           const std::string& what, bool reorder = false) {
  quantified q = with_conditionals<E>(m, c, reorder);
  const double f = quantify::join_portions(q.f1, q.f2, c.frequency);
  EXPECT_EQ(q.conditionals.frequency, f) << what;
  std::vector<symbol> rows;
  for (const auto& x : q.conditionals.bes) rows.push_back(x.be);
  EXPECT_EQ(rows, named_bes(m, c)) << what;
  bool probabilities = true;
  for (const auto& [be, value] : m.bes) {
    double v = read_double(value, m.names.name(be));
    probabilities = probabilities && v >= 0.0 && v <= 1.0;
  }
  for (const auto& x : q.conditionals.bes) {
    const double zero = rerun_with<E>(m, c, x.be, 0.0);
    const double one = rerun_with<E>(m, c, x.be, 1.0);
    const double scale = std::max({std::fabs(f), std::fabs(one), c.frequency});
    EXPECT_LE(std::fabs(x.at_zero - zero), relative * std::fabs(zero) + absolute * scale)
        << what << " " << m.names.name(x.be) << "=0: " << x.at_zero << " vs " << zero;
    EXPECT_LE(std::fabs(x.at_one - one), relative * std::fabs(one) + absolute * scale)
        << what << " " << m.names.name(x.be) << "=1: " << x.at_one << " vs " << one;
    // The event's own shares: as close to the reruns, and never below zero
    // where every value is a probability.
    if (probabilities) {
      EXPECT_GE(x.down, 0.0) << what << " " << m.names.name(x.be);
      EXPECT_GE(x.up, 0.0) << what << " " << m.names.name(x.be);
    }
    EXPECT_LE(std::fabs(f - x.down - zero), relative * std::fabs(zero) + absolute * scale)
        << what << " " << m.names.name(x.be) << " f − down: " << f - x.down << " vs " << zero;
    EXPECT_LE(std::fabs(f + x.up - one), relative * std::fabs(one) + absolute * scale)
        << what << " " << m.names.name(x.be) << " f + up: " << f + x.up << " vs " << one;
  }
}

template <class E>
class Importance : public ::testing::Test {};
TYPED_TEST_SUITE(Importance, quantify::built_engines);

// Models of up to a dozen events with values in 0..1 (some exactly 0 or 1),
// events repeated inside cut sets, and the cut sets cut at a random place
// between the BDD and the MCUB, from all-BDD to all-MCUB.
TYPED_TEST(Importance, EveryConditionalIsTheRerunWithTheValueSetOnRandomModels) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  struct shape {
    int models, max_events, max_cutsets, max_length;
  };
  // The second shape holds rows longer than the MCUB handles term by term.
  for (shape s : {shape{80, 12, 12, 5}, shape{8, 10, 6, 30}}) {
    for (int t = 0; t < s.models; ++t) {
      small_model m;
      const int events = std::uniform_int_distribution<int>(1, s.max_events)(rng);
      std::vector<symbol> ids;
      for (int k = 0; k < events; ++k) {
        double v = unit(rng);
        if (v < 0.05) v = 0.0;
        if (v > 0.95) v = 1.0;
        ids.push_back(m.be("E" + std::to_string(k), v));
      }
      std::shuffle(m.be_list.begin(), m.be_list.end(), rng);  // variable order
      const int n = std::uniform_int_distribution<int>(1, s.max_cutsets)(rng);
      cutset_list all;
      std::vector<std::vector<symbol>> rows;
      for (int r = 0; r < n; ++r) {
        std::vector<symbol> row;
        int len = std::uniform_int_distribution<int>(1, s.max_length)(rng);
        for (int k = 0; k < len; ++k) row.push_back(ids[rng() % ids.size()]);
        rows.push_back(row);
      }
      const int cut = std::uniform_int_distribution<int>(0, n)(rng);
      ie_case c;
      c.frequency = rng() % 8 == 0 ? 0.0 : unit(rng) * 10.0;
      if (cut > 0) {
        c.bdd.emplace();
        for (int r = 0; r < cut; ++r) c.bdd->push_back(rows[static_cast<std::size_t>(r)]);
      }
      c.mcub.emplace();  // present even when empty, as the split gives it
      for (int r = cut; r < n; ++r) c.mcub->push_back(rows[static_cast<std::size_t>(r)]);
      expect_matches_reruns<TypeParam>(m, c, 1e-12, 1e-13,
                                       "model " + std::to_string(t) + " cut " + std::to_string(cut));
    }
  }
}

// X is in every cut set but B.C, so f(X=0) = freq·P(B·C) is some 14 orders of
// magnitude below f: formed as f − p·∂f/∂p it would keep no digit.
TYPED_TEST(Importance, FAtZeroKeepsItsDigitsForAnEventInNearlyEveryCutSet) {
  for (bool x_first : {true, false}) {
    for (bool to_bdd : {true, false}) {
      small_model m;
      if (x_first) m.be("X", 0.5);
      for (const char* a : {"A1", "A2", "A3", "A4", "A5"}) m.be(a, 0.5);
      m.be("B", 1e-7);
      m.be("C", 1e-7);
      if (!x_first) m.be("X", 0.5);
      cutset_list cuts =
          m.cuts({{"X", "A1"}, {"X", "A2"}, {"B", "C"}, {"X", "A3"}, {"X", "A4"}, {"A5", "X"}});
      ie_case c{std::nullopt, cutset_list(), 0.01};
      (to_bdd ? c.bdd : c.mcub) = cuts;
      quantified q = with_conditionals<TypeParam>(m, c);
      const symbol x = m.names.find("X");
      const double zero = rerun_with<TypeParam>(m, c, x, 0.0);
      ASSERT_GT(zero, 0.0);
      ASSERT_LT(zero, 1e-12 * q.conditionals.frequency);
      for (const auto& e : q.conditionals.bes) {
        if (e.be == x) {
          EXPECT_NEAR(e.at_zero, zero, 1e-12 * zero) << (to_bdd ? "BDD" : "MCUB") << x_first;
        }
      }
    }
  }
}

// Above Y, X's node has the branches Y | X·Z1·…·Zk and Y, of value 0.5 both:
// their difference, (1 − P(Y))·P(Z1)…P(Zk), lies 9 and 30 orders below
// them, where a difference of the two doubles keeps 7 digits or none. The
// same function with X below Y has no such node.
TYPED_TEST(Importance, BirnbaumKeepsItsDigitsWhereTheBranchesNearlyAgree) {
  for (int k : {3, 10}) {
    for (bool x_first : {true, false}) {
      SCOPED_TRACE(testing::Message() << k << " events beside X, X first: " << x_first);
      small_model m;
      if (x_first) m.be("X", 0.3);
      m.be("Y", 0.5);
      if (!x_first) m.be("X", 0.3);
      cutset_list cuts;
      cuts.add(m.names.find("Y"));
      cuts.close_row();
      cuts.add(m.names.find("X"));
      long double exact = 0.5L;
      for (int i = 0; i < k; ++i) {
        cuts.add(m.be("Z" + std::to_string(i), 1e-3));
        exact *= 1e-3L;
      }
      cuts.close_row();
      ie_case c{cuts, std::nullopt, 1.0};
      quantified q = with_conditionals<TypeParam>(m, c);
      const symbol x = m.names.find("X");
      bool found = false;
      for (const auto& e : q.conditionals.bes) {
        if (e.be != x) continue;
        found = true;
        const double birnbaum = e.up + e.down;
        EXPECT_NEAR(birnbaum / static_cast<double>(exact), 1.0, 1e-14) << birnbaum;
        EXPECT_NEAR(e.down / static_cast<double>(0.3L * exact), 1.0, 1e-14) << e.down;
      }
      EXPECT_TRUE(found);
    }
  }
  // X above Y1 | Y2 | Y3, each all but certain: the rise 1 − P(Y1 | Y2 | Y3)
  // is the product of their complements, 1.4e-48, where 1 minus the
  // branch's value in doubles gives 0.
  small_model m;
  m.be("X", 0.3);
  const double y = 1.0 - 0x1p-53;
  ie_case c{m.cuts({{"X"}, {"Y1"}, {"Y2"}, {"Y3"}}), std::nullopt, 1.0};
  for (const char* name : {"Y1", "Y2", "Y3"}) m.be(name, y);
  quantified q = with_conditionals<TypeParam>(m, c);
  for (const auto& e : q.conditionals.bes) {
    if (e.be != m.names.find("X")) continue;
    EXPECT_NEAR((e.up + e.down) / std::pow(0x1p-53, 3), 1.0, 1e-14) << e.up + e.down;
  }
}

// X with partners of 1e-14 in the MCUB: each factor 1 − 5e-15 keeps two
// digits of its row when rounded on the scale of 1, its share all of them;
// with 20,000 partners of 3e-17, whose factors all round to 1, their
// product is 6e-13 below 1. Beside the row A, and alone, where X's share is
// all of f.
TYPED_TEST(Importance, BirnbaumOfMcubEventsKeepsTheDigitsOfSmallCutSets) {
  struct mcub_case {
    double qz;
    int k;
    bool with_a;
  };
  for (auto [qz, k, with_a] : {mcub_case{1e-14, 10, true}, mcub_case{1e-14, 10, false},
                               mcub_case{3e-17, 20000, true}, mcub_case{3e-17, 20000, false}}) {
    SCOPED_TRACE(testing::Message() << k << (with_a ? " partners beside A" : " partners alone"));
    small_model m;
    const double qx = 0.5, qa = 0.1;
    m.be("X", qx);
    cutset_list cuts;
    if (with_a) {
      cuts.add(m.be("A", qa));
      cuts.close_row();
    }
    for (int i = 0; i < k; ++i) {
      cuts.add(m.names.find("X"));
      cuts.add(m.be("Z" + std::to_string(i), qz));
      cuts.close_row();
    }
    // ∂/∂qX of 1 − (1 − qA)·(1 − qX·qZ)^k.
    const long double exact = (with_a ? 1.0L - qa : 1.0L) * k * static_cast<long double>(qz) *
                              std::pow(1.0L - static_cast<long double>(qx) * qz, k - 1);
    ie_case c{std::nullopt, cuts, 1.0};
    quantified q = with_conditionals<TypeParam>(m, c);
    auto rows = measures(q.conditionals, m.bes, m.names);
    bool found = false;
    for (const auto& r : rows) {
      if (r.be != m.names.find("X")) continue;
      found = true;
      EXPECT_NEAR(r.birnbaum / static_cast<double>(exact), 1.0, 1e-14) << r.birnbaum;
    }
    EXPECT_TRUE(found);
  }
}

// X·Y in the BDD beside 20,000 MCUB cut sets of 3e-17: the MCUB's figure is
// 0 (every factor rounds to 1), the bound 6e-13; X's share of the join is
// scaled by 1 − the bound, not by 1 − 0.
TYPED_TEST(Importance, JoinedSharesTakeTheMcubWithItsRowsDigits) {
  small_model m;
  m.be("X", 0.5);
  m.be("Y", 0.25);
  ie_case c{m.cuts({{"X", "Y"}}), cutset_list(), 1.0};
  const int k = 20000;
  for (int i = 0; i < k; ++i) {
    c.mcub->add(m.be("W" + std::to_string(i), 3e-17));
    c.mcub->close_row();
  }
  const long double bound = 1.0L - std::pow(1.0L - 3e-17L, k);
  quantified q = with_conditionals<TypeParam>(m, c);
  ASSERT_EQ(q.f2, 0.0);
  for (const auto& r : measures(q.conditionals, m.bes, m.names)) {
    if (r.be != m.names.find("X")) continue;
    EXPECT_NEAR(r.birnbaum / static_cast<double>(0.25L * (1.0L - bound)), 1.0, 1e-15);
  }
}

// A1..A6 declared before B1..B6 is the worst order for A1.B1 | … | A6.B6;
// reordering interleaves them, so levels no longer follow declaration.
TYPED_TEST(Importance, LevelsFollowTheDiagramNotTheDeclarationOrder) {
  small_model m;
  for (const char* prefix : {"A", "B"}) {
    for (int k = 1; k <= 6; ++k) m.be(prefix + std::to_string(k), 0.1 * k);
  }
  ie_case c{cutset_list(), std::nullopt, 1.0};
  for (int k = 1; k <= 6; ++k) {
    c.bdd->add(m.names.find("A" + std::to_string(k)));
    c.bdd->add(m.names.find("B" + std::to_string(k)));
    c.bdd->close_row();
  }
  expect_matches_reruns<TypeParam>(m, c, 1e-14, 1e-15, "reordered", true);
}

TYPED_TEST(Importance, CornerModels) {
  struct corner {
    const char* what;
    std::vector<std::vector<const char*>> bdd, mcub;  // empty: no such portion
    double frequency;
  };
  const corner corners[] = {
      // ONE (value 1) alone makes the MCUB's product exactly zero; taking its
      // factor out must not divide by it.
      {"a zero factor in the MCUB", {}, {{"ONE"}, {"A", "B"}, {"ONE", "A"}}, 0.5},
      {"only an MCUB portion, A twice in a cut set", {}, {{"A", "A", "B"}, {"B", "NIL"}}, 2.0},
      {"a BE the diagram absorbs, ZERO in both portions",
       {{"A"}, {"A", "B"}, {"ZERO", "B"}}, {{"ZERO", "A"}, {"B"}}, 0.25},
      {"A twice in a BDD cut set", {{"A", "B", "A"}, {"B", "ONE"}}, {}, 1.0},
      {"a frequency of zero", {{"A", "B"}}, {{"B", "ONE"}}, 0.0},
      {"a BE of value 1 alone in a BDD cut set", {{"ONE"}, {"ONE", "A"}}, {{"A"}}, 3.0},
      // Values above 1 give negative node values and MCUB factors; the
      // measures follow the run's arithmetic there too.
      {"a non-probability event in both portions", {{"BIG", "B"}, {"A"}}, {{"BIG", "A"}, {"B"}},
       0.5},
  };
  for (const auto& k : corners) {
    small_model m;
    m.be("A", 0.3);
    m.be("B", 0.6);
    m.be("ONE", 1.0);
    m.be("ZERO", 0.0);
    m.be("NIL", 0.0);
    m.be("BIG", 2.5);
    auto list = [&](const std::vector<std::vector<const char*>>& rows) {
      cutset_list l;
      for (const auto& row : rows) {
        for (const char* name : row) l.add(m.names.find(name));
        l.close_row();
      }
      return l;
    };
    ie_case c{std::nullopt, std::nullopt, k.frequency};
    if (!k.bdd.empty()) c.bdd = list(k.bdd);
    if (!k.mcub.empty()) c.mcub = list(k.mcub);
    expect_matches_reruns<TypeParam>(m, c, 1e-14, 1e-15, k.what);
  }
}

TEST(ImportanceTotal, SumsTheIesInOrderWithTheirOwnFrequencyWhereTheBeIsAbsent) {
  small_model m;
  const symbol a = m.be("A", 0.1), b = m.be("B", 0.2), unused = m.be("U", 0.3);
  (void)unused;
  total_conditionals total(m.bes);
  total.add({0.5, {{a, 0.25, 1.0, 0.25, 0.5}}});
  total.add({0.0, {}});  // an IE without cut sets
  total.add({0.125, {{a, 0.0625, 0.5, 0.0625, 0.375}, {b, 0.0, 2.0, 0.125, 1.875}}});
  frequency_conditionals r = total.result();
  EXPECT_EQ(r.frequency, 0.625);
  ASSERT_EQ(r.bes.size(), 2u);
  EXPECT_EQ(r.bes[0].be, a);
  EXPECT_EQ(r.bes[0].at_zero, 0.3125);
  EXPECT_EQ(r.bes[0].at_one, 1.5);
  EXPECT_EQ(r.bes[1].be, b);
  EXPECT_EQ(r.bes[1].at_zero, 0.5);
  EXPECT_EQ(r.bes[1].at_one, 2.5);
  EXPECT_EQ(r.bes[0].down, 0.3125);
  EXPECT_EQ(r.bes[0].up, 0.875);
  EXPECT_EQ(r.bes[1].down, 0.125);
  EXPECT_EQ(r.bes[1].up, 1.875);
}

TEST(ImportanceMeasures, ByDefinitionWithTheRatioRules) {
  small_model m;
  const symbol a = m.be("A", event_value::of_text("0.25"));
  struct measure_case {
    double f, at_zero, at_one;
    double birnbaum, fv, raw, rrw;
  };
  const double inf = INFINITY, nan = std::nan("");
  const measure_case cases[] = {
      {4.0, 1.0, 8.0, 7.0, 0.75, 2.0, 4.0},
      {4.0, 0.0, 8.0, 8.0, 1.0, 2.0, inf},   // in every cut set: RRW x/0
      {0.0, 0.0, 0.0, 0.0, nan, nan, nan},   // frequency zero: 0/0
      {0.0, 0.0, 3.0, 3.0, nan, inf, nan},   // RAW x/0
      {-0.0, 0.0, -2.0, -2.0, nan, -inf, nan},
  };
  for (const auto& c : cases) {
    auto rows = measures({c.f, {{a, c.at_zero, c.at_one, c.f - c.at_zero, c.at_one - c.f}}},
                         m.bes, m.names);
    ASSERT_EQ(rows.size(), 1u);
    const importance_row& r = rows[0];
    EXPECT_EQ(r.probability, 0.25);
    for (auto [got, want] : {std::pair{r.birnbaum, c.birnbaum}, {r.fussell_vesely, c.fv},
                             {r.raw, c.raw}, {r.rrw, c.rrw}}) {
      if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << c.f << " " << c.at_zero << " " << c.at_one;
      } else {
        EXPECT_EQ(got, want) << c.f << " " << c.at_zero << " " << c.at_one;
      }
    }
  }
}

TEST(CompensatedSum, KeepsWhatPlainAdditionLoses) {
  compensated_sum s(1e16);
  s += 1.0;
  s -= 1e16;
  EXPECT_EQ(s.value(), 1.0);
  compensated_sum big(1e300);
  big += 1e308;
  big += 1e308;
  EXPECT_EQ(big.value(), INFINITY);
}

}  // namespace
}  // namespace mcsq::importance
