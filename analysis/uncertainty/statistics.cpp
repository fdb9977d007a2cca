#include "analysis/uncertainty/statistics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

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
void moments(const double* sorted, std::size_t count, double median, sample_summary& out) {
  const double n = static_cast<double>(count);
  const double front = sorted[0], back = sorted[count - 1];
  const double to_unit = scale_below_one(std::max(std::fabs(front), std::fabs(back)));
  const double centre = median * to_unit;
  compensated_sum from_centre;
  for (std::size_t i = 0; i < count; ++i) from_centre += sorted[i] * to_unit - centre;
  const double mean = centre + from_centre.value() / n;
  out.mean = mean / to_unit;
  if (count < 2) return;
  double spread = 0.0;
  for (double x : {front, back}) {
    spread = std::max(spread, std::fabs(x * to_unit - mean));
  }
  const double to_spread = scale_below_one(spread);
  // The corrected two-pass form: Σe² less (Σe)²/n, the second term the
  // rounding left in the mean.
  compensated_sum squares, deviations;
  for (std::size_t i = 0; i < count; ++i) {
    double e = (sorted[i] * to_unit - mean) * to_spread;
    squares += e * e;
    deviations += e;
  }
  const double residual = deviations.value();
  const double variance = std::max(0.0, (squares.value() - residual * residual / n) / (n - 1.0));
  out.sd = std::sqrt(variance) / to_spread / to_unit;
}

double percentile_of(const double* sorted, std::size_t count, double p) {
  if (count == 0) return 0.0;
  double h = static_cast<double>(count - 1) * p;
  auto lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= count) return sorted[count - 1];
  const double a = sorted[lo], b = sorted[lo + 1], t = h - static_cast<double>(lo);
  if (t == 0.0) return a;  // an order statistic itself, whatever its neighbour
  const double between = a + t * (b - a);
  // b − a overflows only for neighbours of opposite sign near the largest
  // doubles: weighted apart, neither term does.
  return std::isfinite(between) || !std::isfinite(a) || !std::isfinite(b) ? between
                                                                          : (1.0 - t) * a + t * b;
}

/// Below this many samples std::sort is as fast.
constexpr std::size_t radix_least = 128;

/// The key of a double whose unsigned order is the doubles' order: the sign
/// bit set for positives, every bit flipped for negatives.
inline std::uint64_t order_key(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}

inline double from_key(std::uint64_t k) {
  return std::bit_cast<double>(k >> 63 ? k & ~(std::uint64_t{1} << 63) : ~k);
}

/// A least-significant-digit radix sort of the keys by bytes, skipping the
/// bytes that every key shares.
void radix_sort(double* samples, std::size_t n) {
  thread_local std::vector<std::uint64_t> buffer;
  buffer.resize(2 * n);
  std::uint64_t* from = buffer.data();
  std::uint64_t* to = from + n;
  std::uint32_t counts[8][256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t k = order_key(samples[i]);
    from[i] = k;
    for (int d = 0; d < 8; ++d) ++counts[d][(k >> (8 * d)) & 0xff];
  }
  for (int d = 0; d < 8; ++d) {
    std::uint32_t* c = counts[d];
    if (c[(from[0] >> (8 * d)) & 0xff] == n) continue;  // one digit for all
    std::uint32_t at = 0;
    for (int b = 0; b < 256; ++b) {
      const std::uint32_t here = c[b];
      c[b] = at;
      at += here;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t k = from[i];
      to[c[(k >> (8 * d)) & 0xff]++] = k;
    }
    std::swap(from, to);
  }
  for (std::size_t i = 0; i < n; ++i) samples[i] = from_key(from[i]);
}

}  // namespace

void sort_samples(double* samples, std::size_t n) {
  auto nan_last = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
  bool plain = n >= radix_least && n <= UINT32_MAX;
  if (plain) {
    // Where std::sort may leave equal samples of different bits in either
    // order, its own order is kept.
    bool plus_zero = false, minus_zero = false;
    for (std::size_t i = 0; i < n && plain; ++i) {
      const double x = samples[i];
      if (std::isnan(x)) plain = false;
      if (x == 0.0) (std::signbit(x) ? minus_zero : plus_zero) = true;
    }
    plain = plain && !(plus_zero && minus_zero);
  }
  if (plain) {
    radix_sort(samples, n);
  } else {
    std::sort(samples, samples + n, nan_last);
  }
}

double percentile(const std::vector<double>& sorted, double p) {
  return percentile_of(sorted.data(), sorted.size(), p);
}

sample_summary summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  return summarize_in_place(samples.data(), samples.size());
}

sample_summary summarize_in_place(double* samples, std::size_t count) {
  sample_summary out;
  if (count == 0) return out;
  // NaN, which no clipped sample gives, sorts last rather than break the
  // order.
  sort_samples(samples, count);
  out.p5 = percentile_of(samples, count, 0.05);
  out.median = percentile_of(samples, count, 0.50);
  out.p95 = percentile_of(samples, count, 0.95);
  if (std::isfinite(samples[0]) && std::isfinite(samples[count - 1])) {
    moments(samples, count, out.median, out);
  } else {
    // An infinite or NaN sample: the figures plain arithmetic gives, which
    // carry it.
    const double n = static_cast<double>(count);
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += samples[i];
    out.mean = sum / n;
    double squares = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      squares += (samples[i] - out.mean) * (samples[i] - out.mean);
    }
    out.sd = count > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
  }
  return out;
}

}  // namespace mcsq::uncertainty
