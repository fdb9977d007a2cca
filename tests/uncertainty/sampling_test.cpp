#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/quantify/create_bdd.h"
#include "analysis/quantify/mcub_cutset_quantifier.h"
#include "analysis/quantify/quantify_node.h"
#include "analysis/evaluation/batch_evaluation.h"
#include "analysis/evaluation/flat_diagram.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/sample_stream.h"
#include "analysis/uncertainty/statistics.h"
#include "tests/quantify/built_engines.h"
#include "tests/quantify/small_model.h"

namespace mcsq::uncertainty {
namespace {

using testing_model::small_model;

template <class E>
class BatchEvaluation : public ::testing::Test {};
TYPED_TEST_SUITE(BatchEvaluation, quantify::built_engines);

// Each lane of a batch is the evaluation of the diagram with that lane's
// values, to the last bit: random models with values that include 0 and 1,
// repeated events, and, on CUDD, complement edges. The MCUB batch likewise.
TYPED_TEST(BatchEvaluation, EveryLaneIsThePointEvaluationWithItsValues) {
  using E = TypeParam;
  std::mt19937_64 rng(2112);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr std::size_t width = 16;
  for (int t = 0; t < 60; ++t) {
    small_model m;
    const int events = 1 + static_cast<int>(rng() % 12);
    std::vector<symbol> ids;
    for (int k = 0; k < events; ++k) ids.push_back(m.be("E" + std::to_string(k), 0.5));
    std::shuffle(m.be_list.begin(), m.be_list.end(), rng);
    cutset_list cuts;
    const int n = 1 + static_cast<int>(rng() % 14);
    for (int r = 0; r < n; ++r) {
      const int len = 1 + static_cast<int>(rng() % 5);
      for (int k = 0; k < len; ++k) cuts.add(ids[rng() % ids.size()]);
      cuts.close_row();
    }
    ::testing::internal::CaptureStdout();
    auto [bdd, top] = quantify::create_bdd<E>(cuts, m.be_list, m.names);
    ::testing::internal::GetCapturedStdout();
    const evaluation::flat_diagram flat = evaluation::flatten<E>(bdd, top);

    // Slots: the diagram's variables first, then the other events.
    ie_model model;
    std::vector<symbol> slot_event;
    auto slot_of = [&](symbol s) {
      auto it = std::find(slot_event.begin(), slot_event.end(), s);
      if (it != slot_event.end()) return static_cast<std::uint32_t>(it - slot_event.begin());
      slot_event.push_back(s);
      return static_cast<std::uint32_t>(slot_event.size() - 1);
    };
    for (const auto& name : flat.variables)
      model.diagram_slot.push_back(slot_of(m.names.find(name)));
    model.has_mcub = true;
    for (auto row : cuts) {
      for (symbol s : row) model.mcub_items.push_back(slot_of(s));
      model.mcub_start.push_back(model.mcub_items.size());
    }
    model.slots.resize(slot_event.size());
    std::vector<double> values(slot_event.size() * width);
    for (double& v : values) {
      v = unit(rng);
      if (v < 0.1) v = 0.0;
      if (v > 0.9) v = 1.0;
    }
    std::vector<double> rows(flat.rows * width), mcub(width), scratch(width);
    const double* p =
        evaluate_batch(flat, model.diagram_slot.data(), values.data(), width, rows.data());
    mcub_batch(model, values.data(), width, mcub.data(), scratch.data());
    for (std::size_t k = 0; k < width; ++k) {
      for (std::size_t j = 0; j < slot_event.size(); ++j) {
        *m.bes.find(slot_event[j]) = event_value::of(values[j * width + k]);
      }
      ::testing::internal::CaptureStdout();
      double point = quantify::quantify_node<E>(bdd, top, m.bes, m.ies, m.names);
      ::testing::internal::GetCapturedStdout();
      EXPECT_EQ(p[k], point) << "model " << t << " lane " << k;
      EXPECT_EQ(mcub[k], quantify::mcub_cutset_quantifier(cuts, m.bes, m.names).quantify())
          << "model " << t << " lane " << k;
    }
  }
}

TEST(SampleStream, LatinHypercubePutsOneSampleInEveryStratum) {
  for (std::uint64_t n : {1u, 2u, 3u, 17u, 1000u, 4097u}) {
    sample_plan plan{99, n, true};
    for (std::uint64_t stream : {0u, 1u, 5u}) {
      std::vector<int> hits(n, 0);
      for (std::uint64_t s = 0; s < n; ++s) {
        double u = uniform(plan, s, stream);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        // The strata are [k/n, (k+1)/n): for n = 17, u = 0.5 gives 8.5, hence stratum 8. The check
        // against n comes before `hits` is indexed, as a u just below 1 could round up to n.
        auto k = static_cast<std::size_t>(u * static_cast<double>(n));
        ASSERT_LT(k, n);
        EXPECT_EQ(k, stratum(plan, s, stream));
        ++hits[k];
      }
      EXPECT_EQ(std::count(hits.begin(), hits.end(), 1), static_cast<long>(n))
          << n << " samples, stream " << stream;
    }
  }
  // The streams are permuted independently, not all alike.
  sample_plan plan{99, 1000, true};
  int same = 0;
  for (std::uint64_t s = 0; s < 1000; ++s) same += stratum(plan, s, 0) == stratum(plan, s, 1);
  // Two independent permutations agree in one place on average, whatever their length; identical
  // ones would agree in all 1000.
  EXPECT_LT(same, 10);
}

TEST(SampleStream, MonteCarloDrawsAreUniformAndDependOnSeedSampleAndStream) {
  sample_plan plan{5, 20000, false};
  double sum = 0.0;
  int low = 0;
  for (std::uint64_t s = 0; s < plan.count; ++s) {
    double u = uniform(plan, s, 3);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
    sum += u;
    low += u < 0.1;
  }
  // Bounds of three standard errors: 0.2887 is 1/√12, the deviation of a uniform draw, giving
  // about 0.006 here; the count below 0.1 is binomial, giving about 127 around 2000.
  EXPECT_NEAR(sum / 20000, 0.5, 3 * 0.2887 / std::sqrt(20000.0));
  EXPECT_NEAR(low, 2000, 3 * std::sqrt(20000 * 0.1 * 0.9));
  EXPECT_NE(uniform(plan, 1, 3), uniform(plan, 1, 4));
  EXPECT_NE(uniform(plan, 1, 3), uniform(plan, 2, 3));
  EXPECT_NE(uniform(plan, 1, 3), uniform(sample_plan{6, 20000, false}, 1, 3));
  EXPECT_EQ(uniform(plan, 1, 3), uniform(plan, 1, 3));
}

TEST(Statistics, PercentilesInterpolateBetweenOrderStatistics) {
  // h = (n − 1)·p on 10, 20, 30, 40, 50: the 5th percentile at h = 0.2,
  // the median at 2, the 95th at 3.8.
  auto s = summarize({50, 10, 40, 20, 30});
  // At h = 0.2 the value is 10 + 0.2·10 = 12; at h = 3.8 it is 40 + 0.8·10 = 48.
  EXPECT_DOUBLE_EQ(s.p5, 12.0);
  EXPECT_DOUBLE_EQ(s.median, 30.0);
  EXPECT_DOUBLE_EQ(s.p95, 48.0);
  EXPECT_DOUBLE_EQ(s.mean, 30.0);
  // The squared deviations sum to 1000, divided by n − 1 = 4.
  EXPECT_DOUBLE_EQ(s.sd, std::sqrt(250.0));
  // With a single value n − 1 is 0, so the deviation must come out as 0 and not as NaN.
  auto one = summarize({7});
  EXPECT_EQ(one.sd, 0.0);
  EXPECT_EQ(one.p5, 7.0);
  EXPECT_EQ(one.p95, 7.0);
}

}  // namespace
}  // namespace mcsq::uncertainty
