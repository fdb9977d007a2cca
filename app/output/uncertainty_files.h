#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/uncertainty/statistics.h"

namespace mcsq::app {

/// One row of the uncertainty file: an IE's, or the total's (`ie` empty).
struct uncertainty_row {
  bool total = false;
  std::string ie;  // as the cut-set file names it
  double point = 0.0;
  uncertainty::sample_summary summary;
};

/// The uncertainty file, RFC 4180 CSV: the header "Scope,IE,Point
/// estimate,Mean,Standard deviation,5th percentile,Median,95th percentile",
/// then one row per IE ("IE,<ie>,…") in the order given and the total's
/// ("Total,,…"); names quoted when they need it, numbers the shortest text
/// that reads back as the same double.
std::string uncertainty_csv(const std::vector<uncertainty_row>& rows);

/// What the picture of the total's distribution says about the run.
struct sampling_caption {
  std::uint64_t samples = 0;
  std::uint64_t seed = 0;
  std::string method;  // "Monte Carlo", "Latin hypercube"
  std::string model;   // the cut-set file's name, as given; none when empty
};

/// A self-contained SVG picture of the distribution of `samples` (the
/// total's): a histogram of the samples on a logarithmic frequency axis,
/// with the point estimate, the mean, the 5th, 50th and 95th percentiles
/// drawn as lines, named in a legend above the plot (lines that fall
/// together in one entry). What the axis cannot show is written under it:
/// the count of samples of 0 (and of any negative, infinite or NaN sample,
/// each by its kind), and the statistics that are not positive numbers.
std::string uncertainty_svg(const std::vector<double>& samples, const uncertainty_row& total,
                            const sampling_caption& caption);

}  // namespace mcsq::app
