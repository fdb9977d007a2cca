#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/evaluation/batch_evaluation.h"
#include "analysis/evaluation/flat_diagram.h"
#include "analysis/evaluation/flat_sifting.h"
#include "analysis/input/preprocess.h"
#include "analysis/uncertainty/distribution.h"
#include "analysis/uncertainty/event_sources.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/sampling_run.h"
#include "analysis/uncertainty/value_draws.h"
#include "tests/quantify/built_engines.h"
#include "tests/quantify/small_model.h"

namespace mcsq::uncertainty {
namespace {

using evaluation::flat_diagram;
using testing_model::small_model;

/// The union of n two-event cut sets {X_i, Y_i} declared X_0..X_{n-1},
/// Y_0..Y_{n-1}: about 2^(n+1) nodes in this order, 2n in the interleaved
/// one. `extra` more cut sets of random pairs and triples make the
/// function less regular.
template <class E>
struct chain_diagram {
  small_model m;
  typename E::manager bdd;
  typename E::node top;

  chain_diagram(int n, int extra, unsigned seed) : top(bdd.false_node()) {
    std::vector<std::string> text;
    for (int i = 0; i < n; ++i) text.push_back("X" + std::to_string(i));
    for (int i = 0; i < n; ++i) text.push_back("Y" + std::to_string(i));
    std::vector<std::string_view> views(text.begin(), text.end());
    for (std::size_t k = 0; k < views.size(); ++k) {
      m.be(views[k], 0.001 * static_cast<double>(k + 1));
    }
    bdd.configure(false);
    bdd.declare(std::span<const std::string_view>(views));
    auto var = [&](int k) { return bdd.var(static_cast<std::uint32_t>(k)); };
    for (int i = 0; i < n; ++i) top = top | (var(i) & var(n + i));
    std::mt19937 rng(seed);
    for (int r = 0; r < extra; ++r) {
      auto term = var(static_cast<int>(rng() % (2 * n))) & var(static_cast<int>(rng() % (2 * n)));
      if (r % 2 == 0) term = term & var(static_cast<int>(rng() % (2 * n)));
      top = top | term;
    }
  }
};

/// The diagram's value with every variable true or false, by the batch
/// evaluation: exactly 0 or 1, so two diagrams of one function agree to the
/// bit. `truth[name]` gives each variable's value in every lane.
std::vector<double> truth_values(const flat_diagram& d, const std::vector<std::string>& names,
                                 const std::vector<std::vector<double>>& truth, std::size_t width) {
  std::vector<std::uint32_t> slot;
  for (const std::string& v : d.variables) {
    slot.push_back(
        static_cast<std::uint32_t>(std::find(names.begin(), names.end(), v) - names.begin()));
  }
  std::vector<double> values;
  for (const auto& lane_values : truth)
    values.insert(values.end(), lane_values.begin(), lane_values.end());
  std::vector<double> rows(d.rows * width);
  const double* top = evaluation::evaluate_batch(d, slot.data(), values.data(), width, rows.data());
  return {top, top + width};
}

template <class E>
class Sifting : public ::testing::Test {};
TYPED_TEST_SUITE(Sifting, quantify::built_engines);

// The copy is the same function (every variable true or false in 64 random
// assignments), never larger than the diagram, and on the chain in its bad
// order it finds an order near the interleaved one. With no budget, the
// diagram comes back unchanged.
TYPED_TEST(Sifting, TheCopyIsTheSameFunctionAndNeverLarger) {
  using E = TypeParam;
  struct sift_case {
    int n, extra;
    std::uint64_t budget;
  };
  for (const sift_case c :
       {sift_case{7, 0, UINT64_MAX}, sift_case{8, 6, UINT64_MAX}, sift_case{9, 12, 2000},
        sift_case{6, 3, 0}, sift_case{1, 0, UINT64_MAX}}) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " extra " + std::to_string(c.extra));
    chain_diagram<E> chain(c.n, c.extra, 7);
    const flat_diagram d = evaluation::flatten<E>(chain.bdd, chain.top);
    const evaluation::sifting_result s = evaluation::sifted(d, c.budget);
    EXPECT_EQ(s.nodes_before, d.nodes.size());
    EXPECT_EQ(s.nodes_after, s.diagram.nodes.size());
    EXPECT_LE(s.nodes_after, s.nodes_before);
    if (c.budget == 0) {
      EXPECT_EQ(s.nodes_after, s.nodes_before);
      EXPECT_EQ(s.diagram.variables, d.variables);
    }
    if (c.extra == 0 && c.budget == UINT64_MAX) {
      EXPECT_LE(s.nodes_after, static_cast<std::size_t>(2 * c.n)) << s.nodes_before;
    }
    std::vector<std::string> names = d.variables;
    std::sort(names.begin(), names.end());
    std::vector<std::string> copy_names = s.diagram.variables;
    std::sort(copy_names.begin(), copy_names.end());
    EXPECT_EQ(copy_names, names);

    constexpr std::size_t width = 64;
    std::mt19937_64 rng(11);
    std::vector<std::vector<double>> truth(names.size(), std::vector<double>(width));
    for (auto& lanes : truth) {
      for (double& v : lanes) v = static_cast<double>(rng() % 3 != 0);
    }
    EXPECT_EQ(truth_values(s.diagram, names, truth, width), truth_values(d, names, truth, width));
  }
}

TEST(Sifting, AConstantDiagramStaysConstant) {
  for (std::uint32_t top : {0U, 1U}) {
    flat_diagram d;
    d.top = top;
    const evaluation::sifting_result s = evaluation::sifted(d, UINT64_MAX);
    EXPECT_TRUE(s.diagram.nodes.empty());
    EXPECT_EQ(s.diagram.top, top);
  }
}

value_source lognormal_source(double median, double error_factor, std::uint64_t stream) {
  value_source s;
  s.drawn = true;
  s.dist.kind = distribution::family::lognormal;
  s.dist.a = std::log(median);
  s.dist.b = std::log(error_factor) / normal_95th;
  s.stream = stream;
  return s;
}

/// Units in the last place of `x`: the spacing of the doubles just above |x|.
double ulp(double x) {
  const double a = std::fabs(x);
  return std::nextafter(a, INFINITY) - a;
}

// The deviate −erfc⁻¹(2u) of the double-precision path against Boost.Math's
// long-double one, which `quantile` uses, over a dense grid of u: evenly
// spaced, then decade by decade into both tails down to 1e-300 (and to the
// last double under 1), and double by double around u = 1/2, where the
// deviate passes 0. It stays within `deviate_error` relative, which is what
// the lognormal's and the normal's draws rest on (2^-51 at worst measured
// on these 4·10^6 points, against a bound of 2^-50).
TEST(ValueDraws, TheDeviateInDoubleIsWithinItsStatedBound) {
  std::vector<double> grid;
  for (int k = 1; k < 1000000; ++k) grid.push_back(k / 1e6);
  for (double e = 1; e <= 300; e += 1e-3) {
    const double u = std::pow(10.0, -e);
    grid.push_back(u);
    if (1.0 - u < 1.0) grid.push_back(1.0 - u);
  }
  for (int k = 1; k <= 53; ++k) grid.push_back(1.0 - std::ldexp(1.0, -k));
  double up = 0.5, down = 0.5;
  for (int k = 0; k < 100000; ++k) {
    grid.push_back(up = std::nextafter(up, 1.0));
    grid.push_back(down = std::nextafter(down, 0.0));
  }
  grid.push_back(0.5);
  const distribution standard{distribution::family::normal, 0.0, 1.0 / std::sqrt(2.0)};
  double worst = 0.0, worst_u = 0.0;
  for (std::size_t i = 0; i < grid.size(); ++i) {
    const double exact = quantile(standard, grid[i]);
    double fast = grid[i];
    quantiles(standard, 1, &fast);
    if (exact == 0.0) {
      ASSERT_EQ(fast, 0.0) << "u " << grid[i];
      continue;
    }
    const double error = std::fabs(fast - exact) / std::fabs(exact);
    if (error > worst) {
      worst = error;
      worst_u = grid[i];
    }
  }
  EXPECT_LE(worst, deviate_error) << "at u " << worst_u << ", " << worst / ulp(1.0) << " ulp";
}

// Lognormal and normal draws are within the deviate's bound carried through
// σ√2 (and the exponential's and the last additions' roundings) of
// `quantile`, for parameters from narrow to very wide, to the tails; the
// other families are `quantile` to the bit.
TEST(ValueDraws, EachDrawIsTheQuantileOfItsUniformWithinTheBound) {
  using f = distribution::family;
  const distribution cases[] = {
      {f::lognormal, std::log(1e-3), std::log(10.0) / normal_95th},
      {f::lognormal, std::log(0.5), 2.0},
      {f::lognormal, -300.0, 0.01},
      {f::normal, 0.05, 0.04},
      {f::normal, -1e6, 3e5},
      {f::normal, 0.0, 1e300},
      {f::gamma, 1.5, 0.1},
      {f::beta, 0.5, 20},
      {f::uniform, 0.2, 0.9},
      {f::loguniform, 0.0, std::log(10.0)},
  };
  std::vector<double> grid;
  for (int k = 1; k < 4000; ++k) grid.push_back(k / 4000.0);
  for (double e = 1; e <= 300; e += 0.25) {
    grid.push_back(std::pow(10.0, -e));
    if (1.0 - std::pow(10.0, -e) < 1.0) grid.push_back(1.0 - std::pow(10.0, -e));
  }
  for (const distribution& d : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(d.kind)) + " " + std::to_string(d.a) + " " +
                 std::to_string(d.b));
    std::vector<double> row = grid;
    quantiles(d, row.size(), row.data());
    const double scale = d.b * std::sqrt(2.0);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      const double exact = quantile(d, grid[i]);
      if (d.kind != f::lognormal && d.kind != f::normal) {
        ASSERT_EQ(row[i], exact) << "u " << grid[i];
        continue;
      }
      const distribution standard{f::normal, 0.0, 1.0 / std::sqrt(2.0)};
      const double z = quantile(standard, grid[i]);
      // What the deviate may be off by, through the scale and the sum.
      const double x = z * scale + d.a;
      const double off = std::fabs(z) * deviate_error * std::fabs(scale) + ulp(z * scale) + ulp(x);
      if (d.kind == f::normal) {
        EXPECT_LE(std::fabs(row[i] - exact), off) << "u " << grid[i];
      } else if (exact > 0.0 && exact < DBL_MAX) {
        EXPECT_LE(std::fabs(row[i] - exact) / exact, off + 4 * ulp(1.0)) << "u " << grid[i];
      } else {
        EXPECT_EQ(row[i], exact) << "u " << grid[i];
      }
    }
  }
}

// A draw is a function of the seed, the sample and the stream alone: a row
// from any first sample on gives each sample what it gets drawn by itself,
// in both kinds of sampling.
TEST(ValueDraws, ADrawDoesNotDependOnItsRow) {
  using f = distribution::family;
  for (bool latin : {false, true}) {
    const sample_plan plan{41, 3000, latin};
    for (const distribution& d :
         {distribution{f::lognormal, std::log(1e-3), 1.4}, distribution{f::gamma, 1.5, 0.1}}) {
      value_source source;
      source.drawn = true;
      source.dist = d;
      source.stream = 3;
      std::vector<double> row(plan.count - 5);
      draw_values(source, plan, 5, row.size(), row.data());
      for (std::uint64_t k = 0; k < row.size(); ++k) {
        double alone = 0.0;
        draw_values(source, plan, 5 + k, 1, &alone);
        ASSERT_EQ(row[k], alone) << "sample " << 5 + k;
        double u = uniform(plan, 5 + k, 3);
        quantiles(d, 1, &u);
        ASSERT_EQ(row[k], u) << "sample " << 5 + k;
      }
    }
  }
}

template <class E>
class GroupSampling : public ::testing::Test {};
TYPED_TEST_SUITE(GroupSampling, quantify::built_engines);

// IEs sampled together give each IE the samples it has alone, for any
// threads and batch width, a sample count that is no multiple of the width
// included, and with more threads than batches (the IEs then parted among
// them); the total is their sum in the IEs' order and the clipped draws are
// counted once per source.
TYPED_TEST(GroupSampling, EveryIEHasTheSamplesItHasAloneWhateverTheLayout) {
  using E = TypeParam;
  chain_diagram<E> chain(4, 3, 5);
  const flat_diagram d = evaluation::flatten<E>(chain.bdd, chain.top);

  // Sources: the diagram's variables (0..7, one of them wide enough to be
  // clipped), two frequencies, one constant.
  sampling_group group;
  for (std::size_t v = 0; v < d.variables.size(); ++v) {
    group.sources.push_back(
        lognormal_source(0.01 * static_cast<double>(v + 1), v == 2 ? 40 : 3, v));
  }
  value_source frequency = lognormal_source(2.0, 3, 50);
  frequency.probability = false;
  group.sources.push_back(frequency);
  const auto frequency_slot = static_cast<std::uint32_t>(group.sources.size() - 1);
  value_source constant;
  constant.value = 0.25;
  group.sources.push_back(constant);
  const auto constant_slot = static_cast<std::uint32_t>(group.sources.size() - 1);

  std::vector<std::uint32_t> identity(d.variables.size());
  for (std::uint32_t v = 0; v < identity.size(); ++v) identity[v] = v;
  sampling_group::ie both;  // the diagram and an MCUB portion
  both.diagram = &d;
  both.diagram_slot = identity;
  both.has_mcub = true;
  both.mcub_items = {0, constant_slot, 2, 5};
  both.mcub_start = {0, 2, 4};
  both.frequency_slot = frequency_slot;
  both.has_portion = true;
  sampling_group::ie mcub_only;
  mcub_only.has_mcub = true;
  mcub_only.mcub_items = {2, 3, 7};
  mcub_only.mcub_start = {0, 1, 3};
  mcub_only.frequency_slot = constant_slot;
  mcub_only.has_portion = true;
  sampling_group::ie none;  // no portion: every sample 0
  group.ies = {both, mcub_only, none};

  const sample_plan plan{17, 1001, false};
  std::vector<std::vector<double>> alone;
  for (const sampling_group::ie& ie : group.ies) {
    sampling_group one;
    one.sources = group.sources;
    one.ies = {ie};
    std::vector<std::vector<double>> r;
    clip_counts clipped;
    sample_group(one, plan, batch_layout{1, 8}, r, clipped);
    alone.push_back(r.front());
  }
  EXPECT_TRUE(std::all_of(alone[2].begin(), alone[2].end(), [](double x) { return x == 0.0; }));
  std::vector<double> sum(plan.count, 0.0);
  for (const auto& a : alone) {
    for (std::size_t s = 0; s < sum.size(); ++s) sum[s] += a[s];
  }

  for (const batch_layout layout :
       {batch_layout{1, 8}, batch_layout{3, 16}, batch_layout{4, 256}, batch_layout{8, 256}}) {
    SCOPED_TRACE("threads " + std::to_string(layout.threads) + " width " +
                 std::to_string(layout.width));
    std::vector<std::vector<double>> results;
    clip_counts clipped;
    std::vector<double> total(plan.count, 0.0);
    sample_group(group, plan, layout, results, clipped, {}, total.data());
    EXPECT_EQ(results, alone);
    EXPECT_EQ(total, sum);
    ASSERT_EQ(clipped.size(), group.sources.size());
    EXPECT_GT(clipped[2], 0u);
    std::uint64_t expected = 0;
    for (std::uint64_t s = 0; s < plan.count; ++s) {
      double x = uniform(plan, s, 2);
      quantiles(group.sources[2].dist, 1, &x);
      expected += x > 1.0;
    }
    EXPECT_EQ(clipped[2], expected);
  }
}

// A group over more events than one thread's table keeps in its cache
// draws them into one table that the threads share: every IE's samples, the
// total and the clipped draws are those of one thread with a table of its
// own, for 3 and 8 threads and any width, a sample count that is no multiple
// of it included. IEs read drawn and constant events and frequencies.
TEST(GroupSampling, ManyEventsSharedByTheThreadsGiveTheSameSamples) {
  constexpr std::uint32_t events = 20000;
  sampling_group group;
  for (std::uint32_t e = 0; e < events; ++e) {
    if (e % 50 == 7) {
      value_source constant;
      constant.value = 0.003;
      group.sources.push_back(constant);
    } else {
      group.sources.push_back(lognormal_source(1e-3 * (1 + e % 13), e % 97 == 0 ? 60 : 3, e));
    }
  }
  value_source drawn_frequency = lognormal_source(0.5, 3, events);
  drawn_frequency.probability = false;
  group.sources.push_back(drawn_frequency);
  value_source fixed_frequency;
  fixed_frequency.value = 2.0;
  fixed_frequency.probability = false;
  group.sources.push_back(fixed_frequency);
  std::mt19937 rng(4);
  for (int i = 0; i < 300; ++i) {
    sampling_group::ie ie;
    ie.has_mcub = true;
    ie.has_portion = i % 100 != 5;  // a few IEs without a portion
    for (int r = 0; r < 1 + i % 6; ++r) {
      for (int k = 0; k < 1 + r % 3; ++k) ie.mcub_items.push_back(rng() % events);
      ie.mcub_start.push_back(ie.mcub_items.size());
    }
    ie.frequency_slot = events + (i % 2);
    group.ies.push_back(ie);
  }
  const sample_plan plan{9, 203, false};
  std::vector<std::vector<double>> own;
  clip_counts own_clipped;
  std::vector<double> own_total(plan.count, 0.0);
  sample_group(group, plan, batch_layout{1, 8}, own, own_clipped, {}, own_total.data());
  EXPECT_GT(std::count_if(own_clipped.begin(), own_clipped.end(), [](auto c) { return c > 0; }), 0);
  for (const batch_layout layout : {batch_layout{3, 16}, batch_layout{8, 8}, batch_layout{8, 64}}) {
    SCOPED_TRACE("threads " + std::to_string(layout.threads) + " width " +
                 std::to_string(layout.width));
    std::vector<std::vector<double>> results;
    clip_counts clipped;
    std::vector<double> total(plan.count, 0.0);
    sample_group(group, plan, layout, results, clipped, {}, total.data());
    EXPECT_EQ(results, own);
    EXPECT_EQ(total, own_total);
    EXPECT_EQ(clipped, own_clipped);
  }
}

// The run's sampling of an IE whose diagram is long enough to be sifted
// gives the figures of the unsifted diagram within rounding, and the same
// for any threads; an IE that shares its events draws them once.
TYPED_TEST(GroupSampling, ASiftedDiagramGivesTheFiguresOfTheRunsDiagram) {
  using E = TypeParam;
  chain_diagram<E> chain(10, 0, 1);
  const flat_diagram d = evaluation::flatten<E>(chain.bdd, chain.top);
  ASSERT_GT(d.nodes.size(), 2000u);
  const symbol ie = chain.m.ie("IE", 2.0);

  uncertainty_description described;
  described.file = "u.json";
  for (const std::string& v : d.variables) {
    uncertain_event e;
    e.name = v;
    e.dist = lognormal_source(0.01, 3, 0).dist;
    described.events.push_back(e);
  }
  const input::substitution_map renamed;
  const event_sources sources(described, chain.m.names, renamed, chain.m.bes, chain.m.ies);
  const sample_plan plan{3, 10000, false};  // 10^4 × 2·10^3 nodes: sifted

  // The reference: the run's own diagram, sampled alone.
  ie_model model;
  model.diagram = &d;
  for (const std::string& v : d.variables) {
    model.diagram_slot.push_back(static_cast<std::uint32_t>(model.slots.size()));
    model.slots.push_back(*sources.be(chain.m.names.find(v)));
  }
  model.frequency.value = 2.0;
  model.frequency.probability = false;
  model.has_portion = true;
  clip_counts clipped;
  const sample_summary expected = summarize(sample_ie(model, plan, batch_layout{1, 64}, clipped));

  cutset_list portion;  // only whether there is one is read
  std::vector<sample_summary> figures;
  for (const char* threads : {"1", "5"}) {
    setenv("MCSQ_SAMPLING_THREADS", threads, 1);
    sampling_run run(sources, chain.m.names, chain.m.bes, chain.m.ies, plan, 2, false);
    run.add(ie, "IE", d, &portion, nullptr, 0.0);
    run.add(ie, "IE", d, &portion, nullptr, 0.0);
    run.finish();
    unsetenv("MCSQ_SAMPLING_THREADS");
    ASSERT_EQ(run.figures().size(), 2u);
    const sample_summary& got = run.figures()[0].summary;
    EXPECT_NEAR(got.mean, expected.mean, 1e-14 * expected.mean);
    EXPECT_NEAR(got.p5, expected.p5, 1e-14 * expected.p5);
    EXPECT_NEAR(got.median, expected.median, 1e-14 * expected.median);
    EXPECT_NEAR(got.p95, expected.p95, 1e-14 * expected.p95);
    EXPECT_NEAR(got.sd, expected.sd, 1e-12 * expected.sd);
    EXPECT_EQ(run.figures()[0].diagram_nodes, d.nodes.size());
    EXPECT_LE(run.figures()[0].sampled_nodes, 20u);  // the interleaved order
    const sample_summary total = summarize(run.total());
    EXPECT_NEAR(total.mean, 2 * got.mean, 1e-14 * total.mean);
    figures.push_back(got);
  }
  EXPECT_EQ(figures[0].mean, figures[1].mean);
  EXPECT_EQ(figures[0].sd, figures[1].sd);
  EXPECT_EQ(figures[0].p95, figures[1].p95);
}

}  // namespace
}  // namespace mcsq::uncertainty
