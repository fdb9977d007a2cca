#include "analysis/uncertainty/distribution.h"

#include <cmath>

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>

namespace mcsq::uncertainty {

namespace {
// A quantile far in a tail may underflow or overflow a double; it is then
// the nearest double of the range, never an exception in the middle of the
// sampling. The parameters were checked when the file was read.
using quiet = boost::math::policies::policy<
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::underflow_error<boost::math::policies::ignore_error>,
    boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
}  // namespace

double quantile(const distribution& d, double u) {
  using f = distribution::family;
  switch (d.kind) {
    case f::lognormal:
      return boost::math::quantile(boost::math::lognormal_distribution<double, quiet>(d.a, d.b), u);
    case f::gamma:
      return boost::math::quantile(boost::math::gamma_distribution<double, quiet>(d.a, d.b), u);
    case f::beta:
      return boost::math::quantile(boost::math::beta_distribution<double, quiet>(d.a, d.b), u);
    case f::uniform:
      return d.a + u * (d.b - d.a);
    case f::loguniform:
      return std::exp(d.a + u * (d.b - d.a));
    case f::normal:
      return boost::math::quantile(boost::math::normal_distribution<double, quiet>(d.a, d.b), u);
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
