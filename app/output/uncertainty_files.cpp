/*
 * Turns the uncertainty results into two texts, a CSV table and an SVG histogram, both returned as
 * strings for the caller to write. The picture is made in one pass: keep the samples that have a
 * logarithm, fix the axis from them and the markers, count them into bins, then append the shapes.
 * SVG paints in document order, so the marker lines and their labels, appended last, lie over the
 * bars.
 */
#include "app/output/uncertainty_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "analysis/common/number_text.h"
#include "app/output/results_file.h"

namespace mcsq {

std::string uncertainty_csv(const std::vector<uncertainty_row>& rows) {
  std::string text =
      "Scope,IE,Point estimate,Mean,Standard deviation,5th percentile,Median,95th percentile\n";
  for (const auto& row : rows) {
    // The loop below puts a comma before each number, so the total's row begins "Total,," with an
    // empty IE field.
    text += row.total ? "Total," : "IE," + csv_field(row.ie);
    const auto& s = row.summary;
    // The order has to match the header's columns.
    for (double v : {row.point, s.mean, s.sd, s.p5, s.median, s.p95}) {
      text += ',';
      append_double_text(text, v);
    }
    text += '\n';
  }
  return text;
}

namespace {

std::string fixed(double v, int digits = 1) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// Three significant digits, for labels only: 0.0000123456 becomes "1.23e-05".
std::string short_number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

}  // namespace

std::string uncertainty_svg(const std::vector<double>& samples, const uncertainty_row& total,
                            const sampling_caption& caption) {
  // The margins leave a plot of 800 by 330 whose base line is at y = 390. The 90 below it hold the
  // tick labels, the axis title and the note on samples not shown, at 18, 38 and 58 under the base
  // line.
  constexpr double width = 900, height = 480;
  constexpr double left = 70, right = 30, top = 60, bottom = 90;
  constexpr double plot_w = width - left - right, plot_h = height - top - bottom;
  constexpr int bins = 50;

  std::vector<double> positive;
  positive.reserve(samples.size());
  for (double x : samples) {
    // Only a positive, finite sample has a finite logarithm and so a place on the axis.
    if (x > 0.0 && std::isfinite(x)) positive.push_back(x);
  }
  const std::size_t not_shown = samples.size() - positive.size();

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(width, 0) + "\" height=\"" +
         fixed(height, 0) + "\" viewBox=\"0 0 " + fixed(width, 0) + " " + fixed(height, 0) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + fixed(width / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"16\">" +
         "Distribution of the total frequency</text>\n";
  svg += "<text x=\"" + fixed(width / 2) + "\" y=\"44\" text-anchor=\"middle\">" +
         std::to_string(caption.samples) + " samples, seed " + std::to_string(caption.seed) + ", " +
         caption.method + "</text>\n";

  // Must return here: the minimum and maximum taken below need at least one sample to point at.
  if (positive.empty()) {
    svg += "<text x=\"" + fixed(width / 2) + "\" y=\"" + fixed(height / 2) +
           "\" text-anchor=\"middle\">Every sample is 0: nothing to show on a logarithmic "
           "axis.</text>\n</svg>\n";
    return svg;
  }
  auto [lo_it, hi_it] = std::minmax_element(positive.begin(), positive.end());
  double lo = std::log10(*lo_it), hi = std::log10(*hi_it);
  // The markers belong on the axis too, where they are positive.
  const std::pair<const char*, double> markers[] = {{"point estimate", total.point},
                                                    {"mean", total.summary.mean},
                                                    {"5th percentile", total.summary.p5},
                                                    {"median", total.summary.median},
                                                    {"95th percentile", total.summary.p95}};
  for (const auto& [label, v] : markers) {
    // A marker can be 0 though some samples are positive; its logarithm would stretch the axis to
    // minus infinity.
    if (v > 0.0 && std::isfinite(v)) {
      lo = std::min(lo, std::log10(v));
      hi = std::max(hi, std::log10(v));
    }
  }
  // The axis spans the samples and the markers with a margin; whole decades
  // when they cover two or more, a tenth of a decade at least otherwise.
  double span = std::max(hi - lo, 0.1);
  double axis_lo = lo - 0.05 * span, axis_hi = hi + 0.05 * span;
  // For example, values from -6.3 to -3.9 in log10 cover 2.4 decades, so the axis runs from -7 to
  // -3.
  if (hi - lo >= 2.0) {
    axis_lo = std::floor(lo);
    axis_hi = std::ceil(hi);
  }
  // Maps a log10 value, not a frequency, to a horizontal position: on an axis from -7 to -3, the
  // value -5 lands at 70 + 2/4 * 800 = 470.
  auto x_of = [&](double log_value) {
    return left + (log_value - axis_lo) / (axis_hi - axis_lo) * plot_w;
  };

  std::vector<std::size_t> count(bins, 0);
  const double bin_w = (axis_hi - axis_lo) / bins;
  for (double x : positive) {
    // On an axis from -7 to -3 a bin is 0.08 wide, so a sample of 2e-5 (log10 about -4.70) falls
    // in bin 28. A sample exactly at the upper end gives 50, one past the last bin; the clamp
    // counts it in bin 49, and rounding at the lower end cannot leave the array either.
    auto b = static_cast<long>((std::log10(x) - axis_lo) / bin_w);
    count[static_cast<std::size_t>(std::clamp<long>(b, 0, bins - 1))]++;
  }
  // At least 1, since some sample was counted, so the bar heights can be divided by it.
  const std::size_t most = *std::max_element(count.begin(), count.end());

  // Bars, then the axes over them.
  svg += "<g fill=\"#8fb3d9\" stroke=\"#4a78a8\" stroke-width=\"0.5\">\n";
  for (int b = 0; b < bins; ++b) {
    if (count[b] == 0) continue;
    // The fullest bin takes the whole plot height of 330, one with half its count 165. As y grows
    // downwards in SVG, a bar starts at the base line minus its height.
    double h = plot_h * static_cast<double>(count[b]) / static_cast<double>(most);
    double x0 = x_of(axis_lo + b * bin_w), x1 = x_of(axis_lo + (b + 1) * bin_w);
    svg += "<rect x=\"" + fixed(x0, 2) + "\" y=\"" + fixed(top + plot_h - h, 2) + "\" width=\"" +
           fixed(x1 - x0, 2) + "\" height=\"" + fixed(h, 2) + "\"/>\n";
  }
  svg += "</g>\n";
  svg += "<g stroke=\"black\" fill=\"none\">\n<line x1=\"" + fixed(left) + "\" y1=\"" +
         fixed(top + plot_h) + "\" x2=\"" + fixed(left + plot_w) + "\" y2=\"" +
         fixed(top + plot_h) + "\"/>\n<line x1=\"" + fixed(left) + "\" y1=\"" + fixed(top) +
         "\" x2=\"" + fixed(left) + "\" y2=\"" + fixed(top + plot_h) + "\"/>\n</g>\n";
  // Ticks at the decades, or at 1 … 9 times a power of ten on a short axis.
  std::vector<std::pair<double, std::string>> ticks;
  if (axis_hi - axis_lo >= 2.0) {
    for (double d = axis_lo; d <= axis_hi + 0.5; d += 1.0) {
      ticks.emplace_back(d, "1e" + std::to_string(static_cast<int>(d)));
    }
  } else {
    // Starts at the decade below the axis, whose higher multiples may still fall on it. An axis
    // from -5.2 to -4.6 starts at d = -6 and gets 7e-06, 8e-06, 9e-06, 1e-05 and 2e-05.
    for (double d = std::floor(axis_lo); d <= std::ceil(axis_hi); d += 1.0) {
      for (int m = 1; m <= 9; ++m) {
        double t = std::log10(m) + d;
        if (t >= axis_lo && t <= axis_hi)
          ticks.emplace_back(t, short_number(m * std::pow(10.0, d)));
      }
    }
  }
  for (const auto& [t, label] : ticks) {
    double x = x_of(t);
    svg += "<line x1=\"" + fixed(x) + "\" y1=\"" + fixed(top + plot_h) + "\" x2=\"" + fixed(x) +
           "\" y2=\"" + fixed(top + plot_h + 5) + "\" stroke=\"black\"/>\n";
    svg += "<text x=\"" + fixed(x) + "\" y=\"" + fixed(top + plot_h + 18) +
           "\" text-anchor=\"middle\">" + label + "</text>\n";
  }
  svg += "<text x=\"" + fixed(left + plot_w / 2) + "\" y=\"" + fixed(top + plot_h + 38) +
         "\" text-anchor=\"middle\">Total frequency (logarithmic axis)</text>\n";
  svg +=
      "<text transform=\"translate(20 " + fixed(top + plot_h / 2) +
      ") rotate(-90)\" text-anchor=\"middle\">Samples per bin (highest: " + std::to_string(most) +
      ")</text>\n";
  if (not_shown > 0) {
    svg += "<text x=\"" + fixed(left + plot_w / 2) + "\" y=\"" + fixed(top + plot_h + 58) +
           "\" text-anchor=\"middle\">" + std::to_string(not_shown) +
           " samples of 0 are not shown</text>\n";
  }

  // One colour per marker, in the order of the markers array: the two must stay equally long.
  const char* colours[] = {"#000000", "#c0392b", "#27ae60", "#8e44ad", "#d35400"};
  int i = 0;
  for (const auto& [label, v] : markers) {
    const char* colour = colours[i];
    // Each label has its own height, 74, 89 and so on, so that labels of close markers do not
    // overprint.
    double y = top + 14 + 15 * i;
    // Counted before the skip below, so a marker left out does not shift the colours and heights
    // of the rest. From here on i is one ahead, and i == 1 means the point estimate, the only
    // dashed line.
    ++i;
    if (!(v > 0.0) || !std::isfinite(v)) continue;
    double x = x_of(std::log10(v));
    // Beyond x = 670 the label goes to the left of its line, to keep it from running off the right
    // edge.
    bool to_left = x > left + plot_w * 0.75;
    svg += "<line x1=\"" + fixed(x, 2) + "\" y1=\"" + fixed(top) + "\" x2=\"" + fixed(x, 2) +
           "\" y2=\"" + fixed(top + plot_h) + "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"" +
           (i == 1 ? " stroke-dasharray=\"6 3\"" : "") + "/>\n";
    // The white stroke is painted under the letters and keeps them readable over bars and lines.
    svg += "<text x=\"" + fixed(x + (to_left ? -4 : 4), 2) + "\" y=\"" + fixed(y) + "\" fill=\"" +
           colour + "\" text-anchor=\"" + (to_left ? "end" : "start") +
           "\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\">" + label + " " +
           short_number(v) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace mcsq
