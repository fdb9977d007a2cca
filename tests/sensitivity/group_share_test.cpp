#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/quantify/join_portions.h"
#include "analysis/sensitivity/case_evaluation.h"
#include "analysis/sensitivity/group_shares.h"
#include "analysis/evaluation/flat_diagram.h"

namespace mcsq::sensitivity {
namespace {

/// Slots 0..2 are the events A, B, C. The diagram is A ∨ (B ∧ C), A on
/// top; the MCUB cut sets, when asked for, are {B} and {A, C}.
struct small_ie {
  evaluation::flat_diagram diagram;
  uncertainty::ie_model model;

  small_ie(double a, double b, double c, double frequency, bool bdd, bool mcub) {
    // Nodes by index: 0 false, 1 true, 2 = C, 3 = B → C, 4 = A.
    diagram.variables = {"A", "B", "C"};
    diagram.nodes = {{2, 1, 0, 0}, {1, 2, 0, 0}, {0, 1, 3, 0}};
    diagram.top = 4;
    evaluation::assign_rows(diagram);
    if (bdd) {
      model.diagram = &diagram;
      model.diagram_slot = {0, 1, 2};
    }
    if (mcub) {
      model.has_mcub = true;
      model.mcub_items = {1, 0, 2};
      model.mcub_start = {0, 1, 3};
    }
    model.slots.resize(3);
    model.slots[0].value = a;
    model.slots[1].value = b;
    model.slots[2].value = c;
    model.frequency.value = frequency;
    model.has_portion = true;
  }
};

// Quadruple precision: the shares below are 1e-16 of f and less.
__extension__ typedef __float128 quad;

/// The IE's frequency in quadruple precision, by the formulas themselves.
quad exact(quad a, quad b, quad c, quad F, bool bdd, bool mcub) {
  quad p = bdd ? a + (1 - a) * b * c : 0;
  quad m = mcub ? 1 - (1 - b) * (1 - a * c) : 0;
  quad f1 = p * F, f2 = m * F;
  return F > 1 ? f1 + f2 - f1 * f2 / F : f1 + f2 - f1 * f2;
}

TEST(GroupShare, KeepsTheDigitsTheDifferenceOfTheFrequenciesLoses) {
  struct portion {
    bool bdd, mcub;
    double frequency;
  };
  // A group that adds 1e-16 of f or less: f − f0 in doubles is 0 or noise.
  const double a = 0.5, b = 1e-9, c = 1e-7;
  for (portion p : {portion{true, false, 0.1}, portion{false, true, 0.1},
                    portion{true, true, 0.1}, portion{true, true, 4.0}}) {
    SCOPED_TRACE(std::to_string(p.bdd) + std::to_string(p.mcub) + " F " +
                 std::to_string(p.frequency));
    small_ie ie(a, b, c, p.frequency, p.bdd, p.mcub);
    const auto point = evaluate_cases(ie.model, {{}, {{1, 0.0}}, {{0, 0.0}, {2, 0.0}}}, {1, 8});
    const double F = p.frequency;
    const double f1 = p.bdd ? (a + (1 - a) * (b * c)) * F : 0.0;
    const double f2 = p.mcub ? (1 - (1 - b) * (1 - a * c)) * F : 0.0;
    struct group {
      std::vector<std::uint32_t> slots;
      double at_zero;
      double b, a, c;
    };
    for (const group& g : {group{{1}, point[1], 0, a, c}, group{{0, 2}, point[2], b, 0, 0}}) {
      const quad f = exact(a, b, c, F, p.bdd, p.mcub);
      const quad share = f - exact(g.a, g.b, g.c, F, p.bdd, p.mcub);
      const double got = group_share(ie.model, g.slots, f1, f2, point[0], g.at_zero);
      if (!(share < 0.5 * f)) {
        // Most of f: measured against the f the run printed, whose MCUB
        // portion rounds on the scale of 1.
        EXPECT_EQ(got, point[0] - g.at_zero);
        continue;
      }
      EXPECT_LE(std::fabs(got - static_cast<double>(share)), 1e-14 * static_cast<double>(share))
          << got << " against " << static_cast<double>(share);
    }
  }
}

TEST(EvaluateCases, GivesThePointRunsFiguresAndTheSameForAnyLayout) {
  small_ie ie(0.3, 0.2, 0.6, 2.5, true, true);
  std::vector<std::vector<slot_setting>> cases;
  for (int k = 0; k < 29; ++k) {
    cases.push_back({{static_cast<std::uint32_t>(k % 3), 0.01 * k}});
    if (k % 4 == 0) cases.back().push_back({ie_frequency, 0.1 * k});
  }
  cases.push_back({});
  const auto first = evaluate_cases(ie.model, cases, {1, 8});
  for (uncertainty::batch_layout layout : {uncertainty::batch_layout{3, 8}, {2, 16}, {7, 24}}) {
    EXPECT_EQ(evaluate_cases(ie.model, cases, layout), first) << layout.threads << layout.width;
  }
  // The case that changes nothing is the point run: the diagram's q·high +
  // (1 − q)·low, the MCUB in cut-set order, scaled and joined.
  const double p = 0.3 * 1.0 + (1.0 - 0.3) * (0.2 * (0.6 * 1.0 + (1.0 - 0.6) * 0.0) + 0.8 * 0.0);
  const double m = 1.0 - (1.0 - 0.2) * (1.0 - 0.3 * 0.6);
  EXPECT_EQ(first.back(), quantify::join_portions(p * 2.5, m * 2.5, 2.5));
  // A case's frequency setting scales both portions.
  const double f0 = 0.0;
  EXPECT_EQ(first[0], quantify::join_portions(
                          (0.0 * 1.0 + 1.0 * (0.2 * (0.6 * 1.0 + 0.4 * 0.0) + 0.8 * 0.0)) * f0,
                          (1.0 - (1.0 - 0.2) * (1.0 - 0.0 * 0.6)) * f0, f0));
}

}  // namespace
}  // namespace mcsq::sensitivity
