#include "app/output/uncertainty_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "analysis/common/number_text.h"
#include "app/output/results_file.h"

namespace mcsq::app {

std::string uncertainty_csv(const std::vector<uncertainty_row>& rows) {
  std::string text =
      "Scope,IE,Point estimate,Mean,Standard deviation,5th percentile,Median,95th percentile\n";
  // Room for a row of short names and six numbers of up to 24 characters.
  text.reserve(text.size() + rows.size() * 180);
  char number[double_text_max];
  for (const auto& row : rows) {
    if (row.total) {
      text += "Total,";
    } else {
      text += "IE,";
      if (row.ie.find_first_of(",\"\r\n") == std::string::npos) {
        text += row.ie;
      } else {
        text += csv_field(row.ie);
      }
    }
    const auto& s = row.summary;
    for (double v : {row.point, s.mean, s.sd, s.p5, s.median, s.p95}) {
      char* const end = write_double_text(number, v);
      text += ',';
      text.append(number, static_cast<std::size_t>(end - number));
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

/// `v` in three significant digits, the exponent without a sign of + or a
/// leading 0 (2e-5, 1.5e12); NaN and the infinities as the CSV writes them.
std::string short_number(double v, int digits = 3) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  std::string text = buf;
  auto e = text.find('e');
  if (e == std::string::npos) return text;
  std::string mantissa = text.substr(0, e), exponent = text.substr(e + 1);
  bool negative = exponent[0] == '-';
  std::size_t first = exponent.find_first_not_of("+-0");
  return mantissa + "e" + (negative ? "-" : "") +
         (first == std::string::npos ? "0" : exponent.substr(first));
}

/// The tick label of 10^d: written out from 0.001 to 1000, as 1e<d> beyond,
/// where that is the shorter by two characters or more.
std::string decade_text(int d) {
  if (d >= 0 && d <= 3) return "1" + std::string(static_cast<std::size_t>(d), '0');
  if (d < 0 && d >= -3) return "0." + std::string(static_cast<std::size_t>(-d - 1), '0') + "1";
  return "1e" + std::to_string(d);
}

/// The tick label of m·10^d (m = 1 … 9) in the same forms.
std::string tick_text(int m, int d) {
  if (m == 1) return decade_text(d);
  if (d >= 0 && d <= 3) return std::to_string(m) + std::string(static_cast<std::size_t>(d), '0');
  if (d < 0 && d >= -3) {
    return "0." + std::string(static_cast<std::size_t>(-d - 1), '0') + std::to_string(m);
  }
  return std::to_string(m) + "e" + std::to_string(d);
}

/// `text` as XML character data: the five special characters escaped, and
/// what is no valid UTF-8 or no XML character (controls) as U+FFFD, so that
/// any file name makes a well-formed picture.
std::string xml_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        out += "&gt;";
        ++i;
        continue;
      case '"':
        out += "&quot;";
        ++i;
        continue;
      case '\'':
        out += "&apos;";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x80) {
      if (c < 0x20 && c != '\t') {
        out += "\xEF\xBF\xBD";
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: its length from the lead byte, every
    // continuation byte 10xxxxxx, no overlong form, no surrogate, at most
    // U+10FFFF.
    std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    bool valid = n > 0 && i + n <= text.size();
    std::uint32_t code = n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; valid && k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      valid = (b & 0xC0) == 0x80;
      code = (code << 6) | (b & 0x3F);
    }
    valid = valid && !(n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
            !(n == 4 && (code < 0x10000 || code > 0x10FFFF)) && code != 0xFFFE && code != 0xFFFF;
    if (valid) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

/// A rough width of `text` in pixels at the picture's font size of 12: the
/// legend is laid out by it, with room to spare.
double text_width(std::string_view text) {
  double w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) w += 6.5;
  }
  return w;
}

std::string count_text(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string uncertainty_svg(const std::vector<double>& samples, const uncertainty_row& total,
                            const sampling_caption& caption) {
  constexpr double width = 960, plot_h = 300, legend_top = 62, row_h = 18;
  constexpr double left = 80, right = 30;
  constexpr double plot_w = width - left - right;
  constexpr int bins = 50;

  std::vector<double> positive;
  positive.reserve(samples.size());
  std::size_t zeros = 0, nans = 0, infinite = 0, negative = 0;
  for (double x : samples) {
    if (std::isnan(x)) {
      ++nans;
    } else if (std::isinf(x)) {
      ++infinite;
    } else if (x > 0.0) {
      positive.push_back(x);
    } else if (x == 0.0) {
      ++zeros;
    } else {
      ++negative;
    }
  }
  // What the axis cannot show, each kind under its own name.
  std::vector<std::string> not_shown;
  if (zeros > 0) not_shown.push_back(count_text(zeros, "sample of 0", "samples of 0"));
  if (negative > 0)
    not_shown.push_back(count_text(negative, "negative sample", "negative samples"));
  if (infinite > 0)
    not_shown.push_back(count_text(infinite, "infinite sample", "infinite samples"));
  if (nans > 0) {
    not_shown.push_back(count_text(nans, "sample that is not a number (NaN)",
                                   "samples that are not numbers (NaN)"));
  }

  struct marker {
    const char* label;
    double value;
    const char* colour;
    const char* dash;  // stroke-dasharray, or empty
    double x = 0;
  };
  std::vector<marker> markers = {{"point estimate", total.point, "#000000", "6 3"},
                                 {"mean", total.summary.mean, "#c0392b", ""},
                                 {"5th percentile", total.summary.p5, "#27ae60", ""},
                                 {"median", total.summary.median, "#8e44ad", ""},
                                 {"95th percentile", total.summary.p95, "#d35400", ""}};
  auto on_axis = [](double v) { return v > 0.0 && std::isfinite(v); };

  std::string title = "Distribution of the total frequency";
  if (!caption.model.empty()) {
    // A name too long for the width keeps its start and its end (the file's
    // own name), cut at whole UTF-8 characters.
    std::string model = caption.model;
    const std::size_t room = 56;  // at 16 px, beside the 39 of the words before it
    if (model.size() > room) {
      std::size_t head = room / 3, tail = model.size() - (room - head);
      while (head > 0 && (static_cast<unsigned char>(model[head]) & 0xC0) == 0x80) --head;
      while (tail < model.size() && (static_cast<unsigned char>(model[tail]) & 0xC0) == 0x80) {
        ++tail;
      }
      model = model.substr(0, head) + "\u2026" + model.substr(tail);
    }
    title += " of " + model;
  }
  std::string head;
  head += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  head += "<text x=\"" + fixed(width / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"16\">" +
          xml_text(title) + "</text>\n";
  head += "<text x=\"" + fixed(width / 2) + "\" y=\"44\" text-anchor=\"middle\">" +
          std::to_string(caption.samples) + " samples, seed " + std::to_string(caption.seed) +
          ", " + xml_text(caption.method) + "</text>\n";
  auto document = [&](double height, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           fixed(width, 0) + "\" height=\"" + fixed(height, 0) + "\" viewBox=\"0 0 " +
           fixed(width, 0) + " " + fixed(height, 0) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n" + head + body + "</svg>\n";
  };
  // The statistics the axis cannot show, named as the samples are.
  std::string off_axis;
  for (const auto& m : markers) {
    if (on_axis(m.value)) continue;
    off_axis += off_axis.empty() ? "Not on the logarithmic axis: " : ", ";
    off_axis += std::string(m.label) + " " + short_number(m.value);
  }

  if (positive.empty()) {
    std::string body;
    double y = 120;
    std::string all = samples.empty()           ? "No samples"
                      : zeros == samples.size() ? "Every sample is 0"
                                                : "No sample is a positive number (" +
                                                      [&] {
                                                        std::string t;
                                                        for (const auto& n : not_shown)
                                                          t += (t.empty() ? "" : ", ") + n;
                                                        return t;
                                                      }() +
                                                      ")";
    for (const std::string& line : {all + ": nothing to show on a logarithmic axis.", off_axis}) {
      if (line.empty()) continue;
      body += "<text x=\"" + fixed(width / 2) + "\" y=\"" + fixed(y) +
              "\" text-anchor=\"middle\">" + xml_text(line) + "</text>\n";
      y += 20;
    }
    return document(y + 20, body);
  }

  auto [lo_it, hi_it] = std::minmax_element(positive.begin(), positive.end());
  double lo = std::log10(*lo_it), hi = std::log10(*hi_it);
  // The markers belong on the axis too, where they are positive.
  for (const auto& m : markers) {
    if (on_axis(m.value)) {
      lo = std::min(lo, std::log10(m.value));
      hi = std::max(hi, std::log10(m.value));
    }
  }
  // The axis spans the samples and the markers with a margin; whole decades
  // when they cover two or more, a tenth of a decade at least otherwise.
  const bool decades = hi - lo >= 2.0;
  double span = std::max(hi - lo, 0.1);
  double axis_lo = lo - 0.05 * span, axis_hi = hi + 0.05 * span;
  if (decades) {
    axis_lo = std::floor(lo);
    axis_hi = std::ceil(hi);
  }
  auto x_of = [&](double log_value) {
    return left + (log_value - axis_lo) / (axis_hi - axis_lo) * plot_w;
  };

  // The legend, in rows above the plot: one entry per line drawn, the
  // statistics whose lines fall within a pixel and a half of each other in
  // one entry, as one line.
  for (auto& m : markers) {
    if (on_axis(m.value)) m.x = x_of(std::log10(m.value));
  }
  std::vector<std::vector<const marker*>> groups;
  {
    std::vector<const marker*> drawn;
    for (const auto& m : markers) {
      if (on_axis(m.value)) drawn.push_back(&m);
    }
    std::stable_sort(drawn.begin(), drawn.end(),
                     [](const marker* a, const marker* b) { return a->x < b->x; });
    for (const marker* m : drawn) {
      if (!groups.empty() && m->x - groups.back().front()->x < 1.5) {
        groups.back().push_back(m);
      } else {
        groups.push_back({m});
      }
    }
  }
  std::string legend;
  double lx = left, ly = legend_top;
  for (const auto& g : groups) {
    // "a 0.1", or "a = b = 0.1 (one line)" for equal values, or
    // "a 0.1, b 0.1001 (lines within a pixel)".
    bool same_value = true;
    for (const marker* m : g) same_value = same_value && m->value == g.front()->value;
    // Values that differ in as many digits as tell them apart.
    int digits = 3;
    for (bool apart = false; !same_value && !apart && digits < 17;) {
      apart = true;
      for (std::size_t a = 0; a < g.size(); ++a) {
        for (std::size_t b = 0; b < a; ++b) {
          apart = apart && (g[a]->value == g[b]->value ||
                            short_number(g[a]->value, digits) != short_number(g[b]->value, digits));
        }
      }
      if (!apart) ++digits;
    }
    std::vector<std::string> parts;
    for (const marker* m : g) {
      parts.push_back(std::string(m->label) +
                      (same_value ? "" : " " + short_number(m->value, digits)));
    }
    std::string tail;
    if (g.size() == 1) {
      parts.back() = std::string(g.front()->label) + " " + short_number(g.front()->value);
    } else if (same_value) {
      tail = " = " + short_number(g.front()->value) + " (one line)";
    } else {
      tail = " (lines within a pixel)";
    }
    std::string joined;
    const char* between = same_value ? " = " : ", ";
    for (const auto& part : parts) joined += (joined.empty() ? "" : between) + part;
    const double w = 30 + text_width(joined + tail) + 24;
    if (lx + w > width - right && lx > left) {
      lx = left;
      ly += row_h;
    }
    const marker& first = *g.front();
    legend += "<line x1=\"" + fixed(lx) + "\" y1=\"" + fixed(ly - 4) + "\" x2=\"" + fixed(lx + 24) +
              "\" y2=\"" + fixed(ly - 4) + "\" stroke=\"" + first.colour +
              "\" stroke-width=\"1.5\"" +
              (*first.dash ? std::string(" stroke-dasharray=\"") + first.dash + "\"" : "") + "/>\n";
    legend += "<text x=\"" + fixed(lx + 30) + "\" y=\"" + fixed(ly) + "\">";
    for (std::size_t k = 0; k < g.size(); ++k) {
      if (k > 0) legend += between;
      legend += std::string("<tspan fill=\"") + g[k]->colour + "\">" + parts[k] + "</tspan>";
    }
    legend += tail + "</text>\n";
    lx += w;
  }
  const double top = ly + 16;
  const double axis_y = top + plot_h;

  std::vector<std::size_t> count(bins, 0);
  const double bin_w = (axis_hi - axis_lo) / bins;
  for (double x : positive) {
    auto b = static_cast<long>((std::log10(x) - axis_lo) / bin_w);
    count[static_cast<std::size_t>(std::clamp<long>(b, 0, bins - 1))]++;
  }
  const std::size_t most = *std::max_element(count.begin(), count.end());
  // The count axis: ticks at the least of 1, 2 or 5 times a power of ten
  // that makes at most eight steps up to the highest bin.
  const double step = [&] {
    for (double base = 1;; base *= 10) {
      for (double m : {1.0, 2.0, 5.0}) {
        if (static_cast<double>(most) / (m * base) <= 8.0) return m * base;
      }
    }
  }();
  const double y_max = std::max<double>(static_cast<double>(most), 1);
  auto y_of = [&](double c) { return axis_y - plot_h * c / y_max; };

  std::string body = legend;
  // Bars, then the axes over them.
  body += "<g fill=\"#8fb3d9\" stroke=\"#4a78a8\" stroke-width=\"0.5\">\n";
  for (int b = 0; b < bins; ++b) {
    if (count[b] == 0) continue;
    double y = y_of(static_cast<double>(count[b]));
    double x0 = x_of(axis_lo + b * bin_w), x1 = x_of(axis_lo + (b + 1) * bin_w);
    body += "<rect x=\"" + fixed(x0, 2) + "\" y=\"" + fixed(y, 2) + "\" width=\"" +
            fixed(x1 - x0, 2) + "\" height=\"" + fixed(axis_y - y, 2) + "\"/>\n";
  }
  body += "</g>\n";
  // The plot's frame: nothing but bars and lines inside it.
  body += "<rect id=\"plot\" x=\"" + fixed(left) + "\" y=\"" + fixed(top) + "\" width=\"" +
          fixed(plot_w) + "\" height=\"" + fixed(plot_h) +
          "\" fill=\"none\" stroke=\"#cccccc\"/>\n";
  body += "<g stroke=\"black\" fill=\"none\">\n<line x1=\"" + fixed(left) + "\" y1=\"" +
          fixed(axis_y) + "\" x2=\"" + fixed(left + plot_w) + "\" y2=\"" + fixed(axis_y) +
          "\"/>\n<line x1=\"" + fixed(left) + "\" y1=\"" + fixed(top) + "\" x2=\"" + fixed(left) +
          "\" y2=\"" + fixed(axis_y) + "\"/>\n</g>\n";
  for (double c = 0; c <= y_max + 1e-9; c += step) {
    double y = y_of(c);
    body += "<line x1=\"" + fixed(left - 5) + "\" y1=\"" + fixed(y) + "\" x2=\"" + fixed(left) +
            "\" y2=\"" + fixed(y) + "\" stroke=\"black\"/>\n";
    body += "<text class=\"y-tick\" x=\"" + fixed(left - 8) + "\" y=\"" + fixed(y + 4) +
            "\" text-anchor=\"end\">" + fixed(c, 0) + "</text>\n";
  }
  // Ticks at the decades, or at 1 … 9 times a power of ten on a short axis.
  std::vector<std::pair<double, std::string>> ticks;
  if (decades) {
    const int count = static_cast<int>(axis_hi - axis_lo);
    const int every = std::max(1, (count + 11) / 12);  // at most a dozen labels
    for (int d = static_cast<int>(axis_lo); d <= static_cast<int>(axis_hi); ++d) {
      if ((d - static_cast<int>(axis_lo)) % every == 0) ticks.emplace_back(d, decade_text(d));
    }
  } else {
    for (int d = static_cast<int>(std::floor(axis_lo)); d <= static_cast<int>(std::ceil(axis_hi));
         ++d) {
      for (int m = 1; m <= 9; ++m) {
        double t = std::log10(m) + d;
        if (t >= axis_lo && t <= axis_hi) ticks.emplace_back(t, tick_text(m, d));
      }
    }
  }
  if (ticks.size() < 2) {
    // An axis narrower than the step from one m·10^d to the next: ticks at
    // 1, 2 or 5 times a power of ten apart, in as many digits as tell them
    // apart.
    const double a = std::pow(10.0, axis_lo), b = std::pow(10.0, axis_hi);
    const double raw = (b - a) / 4;
    const double base = std::pow(10.0, std::floor(std::log10(raw)));
    const double tick_step = raw / base >= 5 ? 5 * base : raw / base >= 2 ? 2 * base : base;
    const int digits = std::max(1, static_cast<int>(std::floor(std::log10(b))) -
                                       static_cast<int>(std::floor(std::log10(tick_step))) + 1);
    ticks.clear();
    for (double v = std::ceil(a / tick_step) * tick_step; v <= b; v += tick_step) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*g", digits, v);
      ticks.emplace_back(std::log10(v), buf);
    }
  }
  // Every tick is marked; labels go where they do not run into another,
  // the decades first, then 2 and 5 times them, then the rest.
  std::vector<std::pair<double, double>> taken;  // label extents, in x
  std::vector<char> labelled(ticks.size(), 0);
  auto leading = [](const std::string& label) { return label[0] == '0' ? label.back() : label[0]; };
  for (const std::string_view rank : {"1", "25", "346789"}) {
    for (std::size_t k = 0; k < ticks.size(); ++k) {
      const std::string& label = ticks[k].second;
      if (labelled[k] || rank.find(leading(label)) == std::string_view::npos) continue;
      const double x = x_of(ticks[k].first), half = text_width(label) / 2 + 4;
      bool clear = x - half >= left - 40 && x + half <= width;
      for (const auto& [a, b] : taken) clear = clear && (x + half <= a || x - half >= b);
      if (!clear) continue;
      labelled[k] = 1;
      taken.emplace_back(x - half, x + half);
    }
  }
  for (std::size_t k = 0; k < ticks.size(); ++k) {
    const double x = x_of(ticks[k].first);
    body += "<line x1=\"" + fixed(x) + "\" y1=\"" + fixed(axis_y) + "\" x2=\"" + fixed(x) +
            "\" y2=\"" + fixed(axis_y + (labelled[k] ? 5 : 3)) + "\" stroke=\"black\"/>\n";
    if (!labelled[k]) continue;
    body += "<text class=\"x-tick\" x=\"" + fixed(x) + "\" y=\"" + fixed(axis_y + 18) +
            "\" text-anchor=\"middle\">" + ticks[k].second + "</text>\n";
  }
  body += "<text x=\"" + fixed(left + plot_w / 2) + "\" y=\"" + fixed(axis_y + 38) +
          "\" text-anchor=\"middle\">Total frequency (logarithmic axis)</text>\n";
  body +=
      "<text transform=\"translate(20 " + fixed(top + plot_h / 2) +
      ") rotate(-90)\" text-anchor=\"middle\">Samples per bin (highest: " + std::to_string(most) +
      ")</text>\n";
  // Under the axis: what it does not show.
  double note_y = axis_y + 58;
  std::string samples_note;
  for (std::size_t k = 0; k < not_shown.size(); ++k) {
    samples_note += (k == 0 ? "" : k + 1 == not_shown.size() ? " and " : ", ") + not_shown[k];
  }
  if (!samples_note.empty()) {
    samples_note += zeros + negative + infinite + nans == 1 ? " is not shown" : " are not shown";
  }
  for (const std::string& line : {samples_note, off_axis}) {
    if (line.empty()) continue;
    body += "<text x=\"" + fixed(left + plot_w / 2) + "\" y=\"" + fixed(note_y) +
            "\" text-anchor=\"middle\">" + xml_text(line) + "</text>\n";
    note_y += 18;
  }

  // The statistics' lines, over the bars, each group once.
  for (const auto& g : groups) {
    const marker& m = *g.front();
    body += "<line x1=\"" + fixed(m.x, 2) + "\" y1=\"" + fixed(top) + "\" x2=\"" + fixed(m.x, 2) +
            "\" y2=\"" + fixed(axis_y) + "\" stroke=\"" + m.colour + "\" stroke-width=\"1.5\"" +
            (*m.dash ? std::string(" stroke-dasharray=\"") + m.dash + "\"" : "") + "/>\n";
  }
  return document(note_y + 10, body);
}

}  // namespace mcsq::app
