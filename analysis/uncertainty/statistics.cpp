#include "analysis/uncertainty/statistics.h"

#include <algorithm>
#include <cmath>

#include "analysis/common/compensated_sum.h"

namespace mcsq::uncertainty {

namespace {


/// 2^-e for the least e with |m|·2^-e < 1: a scale that brings numbers of
/// magnitude up to |m| below 1 without changing a digit of them. 1 for 0.
double scale_below_one(double m) {
  if (m == 0.0) return 1.0;
  // Below 2^-1023 the scale would overflow: 2^1023 brings such an m to about
  // 2^-51 at most, which is as good.
  return std::ldexp(1.0, std::min(-(std::ilogb(m) + 1), 1023));
}

/// The mean and standard deviation of finite samples, sorted. Both are taken
/// from the differences of the samples from their median, summed in
/// compensated precision: samples that are all equal give that value and 0
/// exactly, and samples that differ in their last digits keep those digits.
/// Every sum runs on numbers scaled by a power of two to below 1, which
/// changes no digit and lets no square overflow or underflow, whatever the
/// magnitude of the samples or of their spread.
void moments(const std::vector<double>& sorted, double median, sample_summary& out) {
  const double n = static_cast<double>(sorted.size());
  const double to_unit =
      scale_below_one(std::max(std::fabs(sorted.front()), std::fabs(sorted.back())));
  const double centre = median * to_unit;
  compensated_sum from_centre;
  for (double x : sorted) from_centre += x * to_unit - centre;
  const double mean = centre + from_centre.value() / n;
  out.mean = mean / to_unit;
  if (sorted.size() < 2) return;
  double spread = 0.0;
  for (double x : {sorted.front(), sorted.back()}) {
    spread = std::max(spread, std::fabs(x * to_unit - mean));
  }
  const double to_spread = scale_below_one(spread);
  // The corrected two-pass form: Σe² less (Σe)²/n, the second term the
  // rounding left in the mean.
  compensated_sum squares, deviations;
  for (double x : sorted) {
    double e = (x * to_unit - mean) * to_spread;
    squares += e * e;
    deviations += e;
  }
  const double residual = deviations.value();
  const double variance = std::max(0.0, (squares.value() - residual * residual / n) / (n - 1.0));
  out.sd = std::sqrt(variance) / to_spread / to_unit;
}

}  // namespace

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0.0;
  double h = static_cast<double>(sorted.size() - 1) * p;
  auto lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  const double a = sorted[lo], b = sorted[lo + 1], t = h - static_cast<double>(lo);
  if (t == 0.0) return a;  // an order statistic itself, whatever its neighbour
  const double between = a + t * (b - a);
  // b − a overflows only for neighbours of opposite sign near the largest
  // doubles: weighted apart, neither term does.
  return std::isfinite(between) || !std::isfinite(a) || !std::isfinite(b) ? between
                                                                          : (1.0 - t) * a + t * b;
}

sample_summary summarize(std::vector<double> samples) {
  sample_summary out;
  if (samples.empty()) return out;
  // NaN, which no clipped sample gives, would sort last rather than break the
  // order.
  std::sort(samples.begin(), samples.end(),
            [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; });
  out.p5 = percentile(samples, 0.05);
  out.median = percentile(samples, 0.50);
  out.p95 = percentile(samples, 0.95);
  if (std::isfinite(samples.front()) && std::isfinite(samples.back())) {
    moments(samples, out.median, out);
  } else {
    // An infinite or NaN sample: the figures plain arithmetic gives, which
    // carry it.
    const double n = static_cast<double>(samples.size());
    double sum = 0.0;
    for (double x : samples) sum += x;
    out.mean = sum / n;
    double squares = 0.0;
    for (double x : samples) squares += (x - out.mean) * (x - out.mean);
    out.sd = samples.size() > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
  }
  return out;
}

}  // namespace mcsq::uncertainty
