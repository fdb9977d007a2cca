#include "analysis/uncertainty/value_draws.h"

#include <cfloat>
#include <cmath>

#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/erf.hpp>

namespace mcsq::uncertainty {

namespace {

// As the distributions' own policy, the evaluation kept in double.
using in_double = boost::math::policies::policy<
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;

double saturated(double x) {
  if (x == HUGE_VAL) return DBL_MAX;
  if (x == -HUGE_VAL) return -DBL_MAX;
  return x;
}

}  // namespace

void quantiles(const distribution& d, std::size_t n, double* row) {
  using f = distribution::family;
  if (d.kind != f::lognormal && d.kind != f::normal) {
    for (std::size_t k = 0; k < n; ++k) row[k] = quantile(d, row[k]);
    return;
  }
  const double root_two = boost::math::constants::root_two<double>();
  const double scale = d.b * root_two;
  for (std::size_t k = 0; k < n; ++k) {
    row[k] = -boost::math::erfc_inv(2.0 * row[k], in_double());
  }
  if (d.kind == f::lognormal) {
    for (std::size_t k = 0; k < n; ++k) row[k] = saturated(std::exp(row[k] * scale + d.a));
  } else if (std::isfinite(scale)) {
    for (std::size_t k = 0; k < n; ++k) row[k] = saturated(row[k] * scale + d.a);
  } else {
    // σ√2 beyond the doubles where σ is not: as `quantile` forms it.
    for (std::size_t k = 0; k < n; ++k) row[k] = saturated(row[k] * root_two * d.b + d.a);
  }
}

void draw_values(const value_source& source, const sample_plan& plan, std::uint64_t first,
                 std::size_t n, double* row) {
  // The generator for the whole row first, then the quantiles: each loop
  // keeps its own code and constants in the caches.
  uniforms(plan, first, n, source.stream, row);
  quantiles(source.dist, n, row);
}

}  // namespace mcsq::uncertainty
