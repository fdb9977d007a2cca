#pragma once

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

/// The summary of `samples` (at least one); sums run in sample order, so the
/// figures depend on the samples alone.
sample_summary summarize(std::vector<double> samples);

/// The percentile `p` (0 to 1) of samples already sorted, as above.
double percentile(const std::vector<double>& sorted, double p);

}  // namespace mcsq::uncertainty
