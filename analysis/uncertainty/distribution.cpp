#include "analysis/uncertainty/distribution.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/erf.hpp>

namespace mcsq::uncertainty {

namespace {
// A quantile far in a tail may underflow or overflow a double; it is then
// the nearest double of the range, never an exception in the middle of the
// sampling. The parameters were checked when the file was read.
using quiet = boost::math::policies::policy<
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

/// A value beyond the doubles is the largest double of its sign.
double saturated(double x) {
  if (x == HUGE_VAL) return DBL_MAX;
  if (x == -HUGE_VAL) return -DBL_MAX;
  return x;
}

/// The least x in [lo, hi] whose `cdf` reaches u, by bisection to the last
/// double: the fallback where Boost.Math's inversion gives up with an error
/// (its iteration for beta(5, 5) at exactly 1/2, for one).
template <class Cdf>
double bisect(const Cdf& cdf, double u, double lo, double hi) {
  for (int step = 0; step < 2200; ++step) {
    const double mid = lo + (hi - lo) / 2.0;
    if (!(mid > lo && mid < hi)) break;
    (cdf(mid) < u ? lo : hi) = mid;
  }
  return hi;
}

double standard_normal(double u) {
  return boost::math::quantile(boost::math::normal_distribution<double, quiet>(0.0, 1.0), u);
}

/// The quantile from the first four cumulants of a law (mean, standard
/// deviation, skewness γ1, excess kurtosis γ2) by the Cornish–Fisher
/// expansion to second order. Its error, in standard deviations, falls as
/// n^(-3/2) for a law that is a sum of n like terms.
double cornish_fisher(double mean, double sd, double g1, double g2, double u) {
  const double z = standard_normal(u);
  const double z2 = z * z;
  const double w = z + g1 / 6.0 * (z2 - 1.0) + g2 / 24.0 * (z2 - 3.0) * z -
                   g1 * g1 / 36.0 * (2.0 * z2 - 5.0) * z;
  return mean + sd * w;
}

/// The gamma of shape `k` and scale 1 where its draws are slow to invert:
/// from its cumulants, whose skewness 2/√k and excess kurtosis 6/k are small
/// there.
double gamma_by_cumulants(double k, double u) {
  return cornish_fisher(k, std::sqrt(k), 2.0 / std::sqrt(k), 6.0 / k, u);
}

/// Past this shape the gamma's quantile is formed from its cumulants: the
/// expansion's error is a few 1e-11 standard deviations there (measured
/// against the inversion), which takes milliseconds a draw beyond it.
constexpr double gamma_cumulant_shape = 1e8;

double gamma_quantile(double k, double scale, double u) {
  // Below this shape every draw is 0 (its quantile is u^(1/k) and less).
  if (k < 1e-300) return 0.0;
  double x = 0.0;
  if (k >= gamma_cumulant_shape) {
    x = std::max(0.0, gamma_by_cumulants(k, u));
  } else {
    const boost::math::gamma_distribution<double, quiet> law(k, 1.0);
    try {
      x = boost::math::quantile(law, u);
    } catch (const std::exception&) {
      x = bisect([&](double y) { return boost::math::cdf(law, y); }, u, 0.0, DBL_MAX);
    }
  }
  return saturated(x * scale);
}

/// The value y of a gamma of shape `k` that a draw exceeds with probability
/// `q`.
double gamma_upper(double k, double q) {
  if (k < 1e-300) return 0.0;
  if (k >= gamma_cumulant_shape) return std::max(0.0, gamma_by_cumulants(k, 1.0 - q));
  return boost::math::quantile(
      boost::math::complement(boost::math::gamma_distribution<double, quiet>(k, 1.0), q));
}

/// The beta's inversion slows down as both parameters grow (0.1 s a draw
/// at 1e18) and fails to converge far out; these bounds keep every draw of
/// it to a bounded time by two limits of the law.
///
/// Both parameters at least `beta_normal_least`: the beta of n = α + β as
/// the sum-like law it is, by its cumulants; measured against the inversion,
/// the error is about 1e-9 standard deviations there, and falls as n grows.
constexpr double beta_normal_least = 1e7;
/// The larger parameter L at least `beta_gamma_least` and the smaller s
/// below `beta_normal_least`: X = G/(G + H) of gammas G of shape s and H of
/// shape L, with H taken at L + (s − 1)/2 − G/2, its value given G to
/// second order; measured against the inversion, it agrees to about 1e-15
/// relative.
constexpr double beta_gamma_least = 1e12;
/// A β below this (and below α) is inverted as 1 − beta(β, α): Boost.Math's
/// iteration leaves its bracket for a tiny second parameter after a larger
/// first one.
constexpr double beta_small_first = 1e-10;

double beta_quantile(double a, double b, double u) {
  const double n = a + b;
  const double small = std::min(a, b), large = std::max(a, b);
  if (small >= beta_normal_least) {
    // Beyond the doubles n is the mean alone: the spread, below 1e-150, is
    // far under a unit in the last place of it.
    if (n == HUGE_VAL) return 1.0 / (1.0 + b / a);
    const double mean = a / n;
    const double sd = std::sqrt(mean * (b / n) / (n + 1.0));
    const double root_ab = std::sqrt(a) * std::sqrt(b);
    const double g1 = 2.0 * ((b - a) / (n + 2.0)) * (std::sqrt(n + 1.0) / root_ab);
    const double r = (a - b) / root_ab;
    const double g2 = 6.0 * (r * r * ((n + 1.0) / (n + 2.0)) / (n + 3.0) - 1.0 / (n + 3.0));
    return std::clamp(cornish_fisher(mean, sd, g1, g2, u), 0.0, 1.0);
  }
  if (large >= beta_gamma_least) {
    // The smaller parameter's gamma G against the larger's scale; the
    // complement keeps the resolution of u in the tail near 1.
    const double g = a <= b ? gamma_quantile(small, 1.0, u) : gamma_upper(small, u);
    const double y = g / (large + (small - 1.0) / 2.0 + g / 2.0);
    return std::clamp(a <= b ? y : 1.0 - y, 0.0, 1.0);
  }
  // 1 − X follows beta(b, a); where b is that small, the inversion is
  // taken from that side. Its level 1 − u loses no draw: below the last
  // double under 1, X's lower tail, whose mass is below 1e-8, is resolved
  // no finer.
  const bool flipped = b < beta_small_first && b < a;
  const double level = flipped ? std::min(1.0 - u, std::nextafter(1.0, 0.0)) : u;
  const boost::math::beta_distribution<double, quiet> law(flipped ? b : a, flipped ? a : b);
  double x = 0.0;
  try {
    x = boost::math::quantile(law, level);
  } catch (const std::exception&) {
    x = bisect([&](double y) { return boost::math::cdf(law, y); }, level, 0.0, 1.0);
  }
  if (x == 0.0 && level > 0.0) {
    // The inversion may answer 0 deep in the lower tail (beta(0.5, 2) at
    // 1e-12) where the quantile is a positive double: there the tail is
    // x^p / (p·B(p, q)) to a relative error of order x.
    const double p = law.alpha(), q = law.beta();
    const double lbeta = std::lgamma(p) + std::lgamma(q) - std::lgamma(p + q);
    const double tail = std::exp((std::log(level) + std::log(p) + lbeta) / p);
    x = tail < 1e-8 ? tail
                    : bisect([&](double y) { return boost::math::cdf(law, y); }, level, 0.0, 1.0);
  }
  return flipped ? 1.0 - x : x;
}

}  // namespace

double quantile(const distribution& d, double u) {
  using f = distribution::family;
  switch (d.kind) {
    case f::lognormal:
      return saturated(
          boost::math::quantile(boost::math::lognormal_distribution<double, quiet>(d.a, d.b), u));
    case f::gamma:
      return gamma_quantile(d.a, d.b, u);
    case f::beta:
      return beta_quantile(d.a, d.b, u);
    case f::uniform: {
      // The width may exceed the doubles (from −DBL_MAX to DBL_MAX): then
      // the two ends are weighed instead.
      const double width = d.b - d.a;
      const double x = std::isfinite(width) ? d.a + u * width : (1.0 - u) * d.a + u * d.b;
      return std::clamp(x, d.a, d.b);
    }
    case f::loguniform:
      return saturated(std::exp(d.a + u * (d.b - d.a)));
    case f::normal: {
      // Boost.Math's own steps, −erfc⁻¹(2u)·(σ√2) + μ, save that σ√2 may
      // exceed the doubles where σ itself does not.
      const double root_two = boost::math::constants::root_two<double>();
      const double z = -boost::math::erfc_inv(2.0 * u, quiet());
      const double scale = d.b * root_two;
      return saturated(std::isfinite(scale) ? z * scale + d.a : z * root_two * d.b + d.a);
    }
    case f::point:
      break;
  }
  return d.a;
}

double mean(const distribution& d) {
  using f = distribution::family;
  switch (d.kind) {
    case f::lognormal:
      return std::exp(d.a + d.b * d.b / 2.0);
    case f::gamma:
      return d.a * d.b;
    case f::beta:
      return d.a / (d.a + d.b);
    case f::uniform:
    case f::normal:
      return d.kind == f::normal ? d.a : (d.a + d.b) / 2.0;
    case f::loguniform:
      return (std::exp(d.b) - std::exp(d.a)) / (d.b - d.a);
    case f::point:
      break;
  }
  return d.a;
}

}  // namespace mcsq::uncertainty
