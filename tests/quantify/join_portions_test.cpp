#include "analysis/quantify/join_portions.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

namespace mcsq::quantify {
namespace {

/// The join as the run has always formed it.
double plain_join(double f1, double f2, double F) {
  if (!(F > 1.0)) return (f1 + f2) - f1 * f2;
  return (f1 + f2) - (f1 * f2) / F;
}

TEST(JoinPortions, PortionsBeyondTheProductsRangeGiveTheUnionNotInfinity) {
  struct join_case {
    double F, p1, p2;  // the IE's frequency and the two portions' probabilities
  };
  const join_case cases[] = {
      {1e160, 0.1, 0.1},            // f1·f2 = 1e318
      {2.8e200, 0.5, 0.25},         // f1·f2 ≈ 1e399
      {1.5e308, 2.0 / 3, 2.0 / 3},  // even f1 + f2 is beyond the doubles
      {DBL_MAX, 1.0, 1.0},          // the union is F itself
      {1e300, 1e-300, 0.5},         // one portion tiny
  };
  for (const join_case& c : cases) {
    const double f1 = c.p1 * c.F, f2 = c.p2 * c.F;
    const double union_ = c.F * (c.p1 + c.p2 - c.p1 * c.p2);
    const double f = join_portions(f1, f2, c.F);
    ASSERT_TRUE(std::isfinite(f)) << c.F << " " << f;
    EXPECT_NEAR(f / union_, 1.0, 1e-15) << c.F << " " << f << " " << union_;
  }
}

TEST(JoinPortions, EveryJoinThatStaysInRangeIsThePlainExpressionToTheLastBit) {
  // Frequencies and probabilities over the whole range the doubles give, from
  // a fixed sequence of bits; every join the plain expression can form.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto magnitude = [&](int low, int high) {
    double mantissa = 1.0 + static_cast<double>(next() >> 11) * 0x1p-53;
    int exponent = low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    return std::ldexp(mantissa, exponent);
  };
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    const double F = magnitude(-1000, 1020);
    const double f1 = i % 7 == 0 ? 0.0 : std::fmin(magnitude(-1070, 1020), F);
    const double f2 = i % 11 == 0 ? 0.0 : std::fmin(magnitude(-1070, 1020), F);
    const double plain = plain_join(f1, f2, F);
    if (!std::isfinite(plain)) continue;
    ++compared;
    const double f = join_portions(f1, f2, F);
    ASSERT_EQ(std::memcmp(&f, &plain, sizeof f), 0) << f1 << " " << f2 << " " << F;
  }
  EXPECT_GT(compared, 100000);
  // Operands that are not finite themselves keep what they gave.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::isnan(join_portions(inf, 1.0, inf)));
  EXPECT_TRUE(std::isnan(join_portions(1e300, 1e300, inf)));
  EXPECT_TRUE(std::isnan(join_portions(std::nan(""), 1.0, 2.0)));
}

}  // namespace
}  // namespace mcsq::quantify
