#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/gamma.hpp>

#include "analysis/uncertainty/distribution.h"

namespace mcsq::uncertainty {
namespace {

using f = distribution::family;

distribution law(f kind, double a, double b) {
  distribution d;
  d.kind = kind;
  d.a = a;
  d.b = b;
  return d;
}

/// A lognormal as the file gives it, by its median and error factor.
distribution lognormal(double median, double error_factor) {
  return law(f::lognormal, std::log(median), std::log(error_factor) / normal_95th);
}

/// The levels a draw may have: the extremes of the sample stream's
/// (0, 1), far tails and the middle.
const std::vector<double> levels = {0x1p-65, 1e-17, 1e-9, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-9,
                                    std::nextafter(1.0, 0.0)};

// Every draw is a finite double inside the law's support, rising with its
// level, at the far ends of every parameter's domain: a width beyond the
// doubles, draws beyond them, parameters whose inversion does not converge
// or takes seconds.
TEST(Distribution, EveryDrawIsFiniteInsideTheSupportAndRisesWithItsLevel) {
  struct extreme {
    const char* what;
    distribution d;
    double low, high;  // the support
  };
  const double big = DBL_MAX, tiny = 4.9e-324;
  const extreme cases[] = {
      {"uniform over all doubles", law(f::uniform, -big, big), -big, big},
      {"uniform at the top", law(f::uniform, std::nextafter(big, 0.0), big), 0, big},
      {"normal sd 1e308", law(f::normal, 1.0, 1e308), -big, big},
      {"normal at the largest mean", law(f::normal, big, big), -big, big},
      {"lognormal median 1e300, EF 1e10", lognormal(1e300, 1e10), 0, big},
      {"lognormal EF 1e308", lognormal(1e-300, 1e308), 0, big},
      {"loguniform over all positives", law(f::loguniform, std::log(tiny), std::log(big)), 0, big},
      {"gamma scale 1e308", law(f::gamma, 3.0, 1e308), 0, big},
      {"gamma shape 1e300", law(f::gamma, 1e300, 1.0), 0, big},
      {"gamma shape 1e-323", law(f::gamma, 1e-323, 1.0), 0, big},
      {"beta 1e19, 1e19", law(f::beta, 1e19, 1e19), 0, 1},
      {"beta 1e25, 1e25", law(f::beta, 1e25, 1e25), 0, 1},
      {"beta 1e300, 1e300", law(f::beta, 1e300, 1e300), 0, 1},
      {"beta at the largest", law(f::beta, big, big), 0, 1},
      {"beta 1e300, 1e6", law(f::beta, 1e300, 1e6), 0, 1},
      {"beta 1e3, 1e300", law(f::beta, 1e3, 1e300), 0, 1},
      {"beta 1e7, 1e161", law(f::beta, 1e7, 1e161), 0, 1},
      {"beta 1e3, 1e-300", law(f::beta, 1e3, 1e-300), 0, 1},
      {"beta 1e-300, 1e300", law(f::beta, 1e-300, 1e300), 0, 1},
      {"beta 1e-323, 1e-323", law(f::beta, 1e-323, 1e-323), 0, 1},
      // Boost.Math's inversion gives up on this one at 1/2.
      {"beta 5, 5", law(f::beta, 5, 5), 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    double previous = -HUGE_VAL;
    for (double u : levels) {
      const double x = quantile(c.d, u);
      ASSERT_TRUE(std::isfinite(x)) << "at " << u << ": " << x;
      EXPECT_GE(x, c.low) << "at " << u;
      EXPECT_LE(x, c.high) << "at " << u;
      EXPECT_GE(x, previous) << "at " << u;
      previous = x;
    }
  }
  // Where the inversion gives up, or answers 0 deep in a tail, the draw is
  // still the quantile: the median of a symmetric beta is 1/2, and the lower
  // tail of beta(1/2, 2) is 1.5·√x.
  EXPECT_NEAR(quantile(law(f::beta, 5, 5), 0.5), 0.5, 1e-15);
  EXPECT_NEAR(quantile(law(f::beta, 0.5, 2), 1e-12), 1e-24 / 2.25, 1e-30);
}

// Where a draw is formed from a limit of the law instead of Boost.Math's
// inversion, it is the exact quantile all the same, at the edges of those
// limits where the inversion still answers: a standard deviation in a
// hundred million at most for the laws by their cumulants (far below what
// any number of samples resolves), a few units in the last place for the
// beta with one large parameter.
TEST(Distribution, LimitsOfNarrowLawsAgreeWithTheExactQuantile) {
  using quiet = boost::math::policies::policy<
      boost::math::policies::overflow_error<boost::math::policies::ignore_error>>;
  struct narrow {
    distribution d;
    double sd;        // of the law, 0 for a relative tolerance
    double tolerance; // in standard deviations, or relative
  };
  auto beta_sd = [](double a, double b) {
    double n = a + b;
    return std::sqrt(a / n * (b / n) / (n + 1));
  };
  const narrow cases[] = {
      {law(f::gamma, 1e8, 2.0), 2.0 * 1e4, 1e-9},
      {law(f::gamma, 3e9, 1.0), std::sqrt(3e9), 1e-9},
      {law(f::beta, 1e7, 1e7), beta_sd(1e7, 1e7), 1e-9},
      {law(f::beta, 1e7, 1e9), beta_sd(1e7, 1e9), 1e-8},
      {law(f::beta, 3e8, 1e7), beta_sd(3e8, 1e7), 1e-8},
      {law(f::beta, 0.5, 1e12), 0, 1e-13},
      {law(f::beta, 1e3, 1e12), 0, 1e-13},
      {law(f::beta, 1e6, 1e12), 0, 1e-13},
      {law(f::beta, 1e12, 50.0), 0, 1e-13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("law " + std::to_string(static_cast<int>(c.d.kind)) + " of " +
                 std::to_string(c.d.a) + ", " + std::to_string(c.d.b));
    for (double u : levels) {
      double exact =
          c.d.kind == f::gamma
              ? boost::math::quantile(boost::math::gamma_distribution<double, quiet>(c.d.a, c.d.b),
                                      u)
              : boost::math::quantile(boost::math::beta_distribution<double, quiet>(c.d.a, c.d.b),
                                      u);
      const double x = quantile(c.d, u);
      if (c.sd > 0) {
        EXPECT_NEAR(x, exact, c.tolerance * c.sd) << "at " << u;
      } else if (c.d.a > c.d.b) {
        // Near 1 the figure that carries the draw is its distance from 1.
        EXPECT_NEAR(1 - x, 1 - exact, c.tolerance * (1 - exact) + 3e-16) << "at " << u;
      } else {
        EXPECT_NEAR(x, exact, c.tolerance * exact) << "at " << u;
      }
    }
  }
}

}  // namespace
}  // namespace mcsq::uncertainty
