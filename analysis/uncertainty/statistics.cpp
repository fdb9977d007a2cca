/*
 * Reduces a set of samples to its mean, standard deviation and three percentiles. The vector is a
 * copy, so sorting it does not disturb the caller's; mean and squares are summed before the sort.
 */
#include "analysis/uncertainty/statistics.h"

#include <algorithm>
#include <cmath>

namespace mcsq::uncertainty {

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  // With five samples and p = 0.95, h is 3.8, which gives x[3] + 0.8·(x[4] − x[3]).
  double h = static_cast<double>(sorted.size() - 1) * p;
  auto lo = static_cast<std::size_t>(std::floor(h));
  // At p = 1, or with one sample, x[lo + 1] would lie past the end.
  if (lo + 1 >= sorted.size()) return sorted.back();
  return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

sample_summary summarize(std::vector<double> samples) {
  sample_summary out;
  if (samples.empty()) return out;
  const double n = static_cast<double>(samples.size());
  double sum = 0.0;
  for (double x : samples) sum += x;
  out.mean = sum / n;
  double squares = 0.0;
  for (double x : samples) squares += (x - out.mean) * (x - out.mean);
  out.sd = samples.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
  // NaN, which no clipped sample gives, would sort last rather than break the
  // order.
  std::sort(samples.begin(), samples.end(),
            [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  out.p5 = percentile(samples, 0.05);
  out.median = percentile(samples, 0.50);
  out.p95 = percentile(samples, 0.95);
  return out;
}

}  // namespace mcsq::uncertainty
