#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/quantify/create_bdd.h"
#include "analysis/quantify/mcub_cutset_quantifier.h"
#include "analysis/quantify/quantify_node.h"
#include "tests/quantify/built_engines.h"
#include "tests/quantify/small_model.h"
#include "tests/support/plain_fold.h"

namespace mcsq::quantify {
namespace {

using testing_model::small_model;

struct random_model {
  small_model m;
  std::vector<double> value;  // by event number
  std::vector<std::vector<int>> rows;
  cutset_list cuts;
};

// Events E0..E(n−1) with values in 0..1, a few of them exactly 0 or 1, put in
// the BE table in a shuffled order with some names no cut set uses; cut sets
// of distinct events (a repeated event would make the MCUB no bound).
random_model make_model(std::mt19937_64& rng, int events, int cutsets) {
  random_model r;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<int> order(static_cast<std::size_t>(events));
  for (int k = 0; k < events; ++k) order[static_cast<std::size_t>(k)] = k;
  std::shuffle(order.begin(), order.end(), rng);
  r.value.resize(static_cast<std::size_t>(events));
  for (int k : order) {
    double v = unit(rng);
    if (v < 0.03) v = 0.0;
    if (v > 0.97) v = 1.0;
    r.value[static_cast<std::size_t>(k)] = v;
    r.m.be("E" + std::to_string(k), v);
    if (rng() % 4 == 0) r.m.be("UNUSED" + std::to_string(k), 0.5);
  }
  std::uniform_int_distribution<int> size(1, std::min(events, 5));
  for (int c = 0; c < cutsets; ++c) {
    std::vector<int> pick = order;
    std::shuffle(pick.begin(), pick.end(), rng);
    pick.resize(static_cast<std::size_t>(size(rng)));
    for (int k : pick) r.cuts.add(r.m.names.find("E" + std::to_string(k)));
    r.cuts.close_row();
    r.rows.push_back(pick);
  }
  return r;
}

// The probability of the union over every assignment of the events, in
// extended precision so that its own rounding does not count.
long double enumerate(const random_model& r) {
  const int n = static_cast<int>(r.value.size());
  std::vector<unsigned> masks;
  for (const auto& row : r.rows) {
    unsigned mask = 0;
    for (int k : row) mask |= 1u << k;
    masks.push_back(mask);
  }
  // The probability of every world, bit k standing for event k: one event at
  // a time doubles the table.
  std::vector<long double> world_p{1.0L};
  for (int k = 0; k < n; ++k) {
    long double v = r.value[static_cast<std::size_t>(k)];
    std::size_t half = world_p.size();
    world_p.resize(2 * half);
    for (std::size_t w = 0; w < half; ++w) {
      world_p[w + half] = world_p[w] * v;
      world_p[w] *= 1.0L - v;
    }
  }
  long double total = 0.0L;
  for (unsigned world = 0; world < (1u << n); ++world) {
    if (std::any_of(masks.begin(), masks.end(),
                    [&](unsigned mask) { return (world & mask) == mask; })) {
      total += world_p[world];
    }
  }
  return total;
}

template <class E>
class Quantification : public ::testing::Test {};
TYPED_TEST_SUITE(Quantification, built_engines);

TYPED_TEST(Quantification, BddIsTheExactUnionAndMcubNeverFallsBelowIt) {
  std::mt19937_64 rng(20240611);
  struct shape {
    int models, max_events, max_cutsets;
  };
  // The last shape runs past two explicit reorderings of the fallback engine.
  for (shape s : {shape{200, 14, 12}, shape{3, 14, 700}}) {
    for (int t = 0; t < s.models; ++t) {
      int events = std::uniform_int_distribution<int>(1, s.max_events)(rng);
      int cutsets = std::uniform_int_distribution<int>(1, s.max_cutsets)(rng);
      if (s.max_cutsets > 100) events = s.max_events, cutsets = s.max_cutsets;
      random_model r = make_model(rng, events, cutsets);
      const double exact = static_cast<double>(enumerate(r));

      ::testing::internal::CaptureStdout();
      auto [bdd, top] = create_bdd<TypeParam>(r.cuts, r.m.be_list, r.m.names);
      double value = quantify_node<TypeParam>(bdd, top, r.m.bes, r.m.ies, r.m.names);
      ::testing::internal::GetCapturedStdout();
      EXPECT_LE(std::fabs(value - exact), 1e-14 * exact)
          << "model " << t << ": " << events << " events, " << cutsets << " cut sets";

      double mcub = mcub_cutset_quantifier(r.cuts, r.m.bes, r.m.names).quantify();
      // Each factor 1 − x and the final 1 − product round by half an ulp of 1.
      EXPECT_GE(mcub, exact - 4e-16 * (cutsets + 1)) << "model " << t;
    }
  }
}

TYPED_TEST(Quantification, ReorderingsDuringTheBuildKeepTheFunctionOfTheLeftFold) {
  // Pairs ai, bi with every a declared before every b (the worst order for
  // their disjunction, linear when each ai sits next to its bi), then
  // triples of 30 more events: CUDD moves to the order in which the list
  // names the events, the fallback sifts at its passes.
  constexpr int pairs = 11;
  std::mt19937_64 rng(7);
  small_model m;
  for (int k = 0; k < 2 * pairs; ++k) m.be("E" + std::to_string(k), 0.02);
  for (int k = 2 * pairs; k < 2 * pairs + 30; ++k) m.be("E" + std::to_string(k), 0.01 * (1 + k % 9));
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < pairs; ++i) rows.push_back({i, i + pairs});
  for (int c = 0; c < 1200; ++c) {
    std::vector<int> row;
    for (int e = 0; e < 3; ++e) row.push_back(2 * pairs + static_cast<int>(rng() % 30));
    rows.push_back(row);
  }
  cutset_list cuts;
  for (const auto& row : rows) {
    for (int k : row) cuts.add(m.names.find("E" + std::to_string(k)));
    cuts.close_row();
  }
  ::testing::internal::CaptureStdout();
  auto [bdd, top] = create_bdd<TypeParam>(cuts, m.be_list, m.names);
  ::testing::internal::GetCapturedStdout();
  EXPECT_GT(bdd.reorderings(), 0u);
  EXPECT_TRUE(top == testing_support::plain_fold(
                         bdd, rows, [&](int k) { return bdd.var("E" + std::to_string(k)); }));
}

}  // namespace
}  // namespace mcsq::quantify
