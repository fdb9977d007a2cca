#include "analysis/uncertainty/value_draws.h"

#include <cmath>

#include <boost/math/constants/constants.hpp>
#include <boost/math/special_functions/erf.hpp>

namespace mcsq::uncertainty {

namespace {

// As the distributions' own policy, with the evaluation kept in double.
using in_double = boost::math::policies::policy<
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
    boost::math::policies::promote_double<false>>;

/// mean + sd·Φ⁻¹(p) in the steps of the normal quantile.
inline double normal_quantile(double p, double mean, double scaled_sd) {
  double result = boost::math::erfc_inv(2 * p, in_double());
  result = -result;
  result *= scaled_sd;
  result += mean;
  return result;
}

}  // namespace

void draw_values(const value_source& source, const sample_plan& plan, std::uint64_t first,
                 std::size_t n, double* row) {
  for (std::size_t k = 0; k < n; ++k) row[k] = uniform(plan, first + k, source.stream);
  const distribution& d = source.dist;
  using f = distribution::family;
  if (d.kind == f::lognormal || d.kind == f::normal) {
    const double scaled_sd = d.b * boost::math::constants::root_two<double>();
    for (std::size_t k = 0; k < n; ++k) row[k] = normal_quantile(row[k], d.a, scaled_sd);
    if (d.kind == f::lognormal) {
      for (std::size_t k = 0; k < n; ++k) row[k] = std::exp(row[k]);
    }
    return;
  }
  for (std::size_t k = 0; k < n; ++k) row[k] = quantile(d, row[k]);
}

}  // namespace mcsq::uncertainty
