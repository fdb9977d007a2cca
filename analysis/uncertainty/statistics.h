#pragma once

#include <cstddef>
#include <vector>

namespace mcsq::uncertainty {

/// The figures a distribution of samples is reported by. The standard
/// deviation divides by n − 1 (0 for one sample). The percentiles are the
/// linear interpolation between order statistics at h = (n − 1)·p (the
/// estimator that R and NumPy use by default): with the samples sorted,
/// x[⌊h⌋] + (h − ⌊h⌋)·(x[⌊h⌋ + 1] − x[⌊h⌋]), counted from 0.
struct sample_summary {
  double mean = 0.0;
  double sd = 0.0;
  double p5 = 0.0;
  double median = 0.0;
  double p95 = 0.0;
};

/// The summary of `samples` (at least one). The sums run over the samples
/// sorted, so the figures depend on the samples alone, not on their order.
/// The mean and the standard deviation are as good as sums in twice the
/// precision: samples that are all equal give that value and 0 exactly, and
/// no square or sum overflows or underflows, however large or small the
/// samples; an infinite or NaN sample gives what plain arithmetic makes of it.
sample_summary summarize(std::vector<double> samples);

/// The same summary of the `n` samples from `samples` on (at least one),
/// which are left sorted.
sample_summary summarize_in_place(double* samples, std::size_t n);

/// Sorts the `n` doubles from `samples` on into ascending order, NaNs last:
/// the very array that std::sort with that order leaves. Long arrays of
/// numbers are sorted by the radix of their bits, several times faster on
/// the sampling's thousands of samples per IE; where the order std::sort
/// leaves could differ from that (both signed zeros, or NaNs), by std::sort.
void sort_samples(double* samples, std::size_t n);

/// The percentile `p` (0 to 1) of samples already sorted, as above.
double percentile(const std::vector<double>& sorted, double p);

}  // namespace mcsq::uncertainty
