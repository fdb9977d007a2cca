#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/uncertainty/statistics.h"

namespace mcsq::uncertainty {
namespace {

// Samples that are all one double give that double and 0, however many and
// whatever their magnitude: the case of events all at their point values.
TEST(Statistics, EqualSamplesGiveTheirValueAndNoSpread) {
  struct equal_case {
    double value;
    std::size_t count;
  };
  const equal_case cases[] = {
      {0.008224877500000002, 1000},
      {0.008224877500000002, 10'000'000},
      {0.1, 100'000},
      {1.0 / 3.0, 4097},
      {1e-300, 1000},
      {5e-324, 1000},
      {1e300, 1000},
      {DBL_MAX, 1000},
      {0.0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " x " << c.count);
    auto s = summarize(std::vector<double>(c.count, c.value));
    EXPECT_EQ(s.mean, c.value);
    EXPECT_EQ(s.sd, 0.0);
    EXPECT_EQ(s.median, c.value);
  }
}

// The figures scale with the samples: 10, 20, 30, 40, 50 have the mean 30
// and the standard deviation √250 at any power of ten, where the squares of
// the deviations would overflow (1e300) or underflow (1e-300) as doubles.
TEST(Statistics, MeanAndSpreadHoldAtTheEdgesOfTheDoubles) {
  for (double scale : {1e-305, 1e-300, 1e-160, 1.0, 1e160, 1e300, 1e306}) {
    SCOPED_TRACE(scale);
    std::vector<double> samples;
    for (double x : {50.0, 10.0, 40.0, 20.0, 30.0}) samples.push_back(x * scale);
    auto s = summarize(samples);
    EXPECT_NEAR(s.mean / (30.0 * scale), 1.0, 1e-15);
    EXPECT_NEAR(s.sd / (std::sqrt(250.0) * scale), 1.0, 1e-15);
    EXPECT_NEAR(s.p95 / (48.0 * scale), 1.0, 1e-15);
  }
  // The largest doubles: finite figures.
  auto s = summarize({DBL_MAX, DBL_MAX, 0.0, DBL_MAX});
  EXPECT_NEAR(s.mean / (0.75 * DBL_MAX), 1.0, 1e-15);
  EXPECT_NEAR(s.sd / (0.5 * DBL_MAX), 1.0, 1e-15);
  // Neighbours of opposite sign: the percentile between them is finite.
  EXPECT_EQ(summarize({-DBL_MAX, DBL_MAX}).median, 0.0);
}

// Samples a few units in the last place apart: the mean and the spread keep
// those digits, where a plain running sum loses more than the spread itself.
TEST(Statistics, SamplesThatDifferInTheirLastDigitsKeepThem) {
  const double x = 0.008224877500000002;
  const double y = std::nextafter(x, 1.0);
  const std::size_t n = 200'000;
  std::vector<double> samples(n);
  for (std::size_t i = 0; i < n; ++i) samples[i] = i % 2 == 0 ? x : y;
  auto s = summarize(samples);
  // The mean is halfway: x or y, the two nearest doubles.
  EXPECT_TRUE(s.mean == x || s.mean == y) << s.mean;
  const double half = (y - x) / 2;
  EXPECT_NEAR(s.sd / (half * std::sqrt(n / (n - 1.0))), 1.0, 1e-12);
}

// The figures depend on the samples, not on their order: the sampling's
// threads may hand them over in any grouping.
TEST(Statistics, OrderOfTheSamplesChangesNoBit) {
  std::mt19937_64 random(7);
  std::lognormal_distribution<double> draw(-5.0, 2.0);
  std::vector<double> samples(10'001);
  for (double& x : samples) x = draw(random);
  auto a = summarize(samples);
  std::shuffle(samples.begin(), samples.end(), random);
  auto b = summarize(samples);
  std::reverse(samples.begin(), samples.end());
  auto c = summarize(samples);
  for (const auto& other : {b, c}) {
    EXPECT_EQ(a.mean, other.mean);
    EXPECT_EQ(a.sd, other.sd);
    EXPECT_EQ(a.median, other.median);
  }
}

// A sample that is no finite number is carried into the figures, never
// hidden: NaN gives NaN, an infinity an infinite mean.
TEST(Statistics, ANonFiniteSampleShowsInTheFigures) {
  const double inf = std::numeric_limits<double>::infinity();
  auto with_nan = summarize({0.1, std::nan(""), 0.2});
  EXPECT_TRUE(std::isnan(with_nan.mean));
  EXPECT_TRUE(std::isnan(with_nan.sd));
  EXPECT_TRUE(std::isnan(with_nan.p95));
  auto with_inf = summarize({0.1, inf, 0.2});
  EXPECT_EQ(with_inf.mean, inf);
  EXPECT_EQ(with_inf.median, 0.2);
}

// The sort of the samples leaves the very array std::sort leaves (NaNs
// last), bit for bit: positive and negative samples over the whole range of
// the doubles, repeated values, infinities, subnormals, a narrow spread in
// the last digits, and the arrays whose equal samples differ in their bits
// (+0 and -0, NaNs), on both sides of the length where the radix sort
// takes over.
TEST(Statistics, TheSortLeavesWhatStdSortLeaves) {
  const double inf = std::numeric_limits<double>::infinity();
  std::mt19937_64 random(3);
  std::lognormal_distribution<double> wide(0.0, 150.0);
  std::uniform_int_distribution<int> pick(0, 9);
  struct sort_case {
    const char* what;
    std::size_t n;
    std::function<double(std::size_t)> sample;
  };
  const sort_case cases[] = {
      {"wide, both signs", 5000,
       [&](std::size_t) { return pick(random) < 3 ? -wide(random) : wide(random); }},
      {"short", 100, [&](std::size_t) { return wide(random); }},
      {"repeats and infinities", 3000,
       [&](std::size_t i) {
         const int k = pick(random);
         return k == 0 ? inf : k == 1 ? -inf : k < 5 ? 0.25 * (i % 7) : 5e-324 * (i % 5);
       }},
      {"last digits", 4096,
       [&](std::size_t i) { return std::nextafter(0.01, 1.0) + 1e-18 * (i * 7919 % 4096); }},
      {"+0 and -0", 1000,
       [&](std::size_t i) { return i % 3 == 0   ? -0.0
                                   : i % 3 == 1 ? 0.0
                                                : 1.0; }},
      {"NaNs", 1000,
       [&](std::size_t i) {
         return i % 10 == 0 ? -std::nan("") : i % 10 == 1 ? std::nan("1") : wide(random);
       }},
  };
  auto nan_last = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
  for (const sort_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> samples(c.n);
    for (std::size_t i = 0; i < c.n; ++i) samples[i] = c.sample(i);
    std::vector<double> expected = samples;
    std::sort(expected.begin(), expected.end(), nan_last);
    sort_samples(samples.data(), samples.size());
    ASSERT_EQ(samples.size(), expected.size());
    for (std::size_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(samples[i]), std::bit_cast<std::uint64_t>(expected[i]))
          << "at " << i << ": " << samples[i] << " against " << expected[i];
    }
  }
}

}  // namespace
}  // namespace mcsq::uncertainty
