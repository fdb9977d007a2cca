#include <cmath>
// GCC 12 warns of an uninitialised std::function inside libstdc++'s
// std::regex when the sanitizers are on; the warning is about the library's
// own code and false.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/uncertainty/statistics.h"
#include "app/output/uncertainty_files.h"

namespace mcsq::app {
namespace {

/// The picture of `samples` with their own statistics and the point
/// estimate `point`.
std::string picture(const std::vector<double>& samples, double point,
                    const std::string& model = "m.json") {
  uncertainty_row total{true, "", point, uncertainty::summarize(samples)};
  return uncertainty_svg(samples, total, {samples.size(), 7, "Monte Carlo", model});
}

struct text_element {
  double x, y;
  std::string cls, content;  // the content without its tags
};

/// Every <text> placed by x and y, in document order.
std::vector<text_element> texts(const std::string& svg) {
  std::vector<text_element> out;
  static const std::regex element(R"(<text([^>]*)>(.*?)</text>)");
  static const std::regex x(R"re( x="([-0-9.]+)")re"), y(R"re( y="([-0-9.]+)")re"),
      cls(R"re( class="([^"]*)")re"), tag("<[^>]*>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element);
       it != std::sregex_iterator(); ++it) {
    const std::string attributes = (*it)[1];
    std::smatch mx, my, mc;
    if (!std::regex_search(attributes, mx, x) || !std::regex_search(attributes, my, y)) continue;
    std::regex_search(attributes, mc, cls);
    out.push_back({std::stod(mx[1]), std::stod(my[1]), mc.empty() ? "" : mc[1].str(),
                   std::regex_replace((*it)[2].str(), tag, "")});
  }
  return out;
}

std::vector<std::string> labels_of(const std::string& svg, const std::string& cls) {
  std::vector<std::string> out;
  for (const auto& t : texts(svg)) {
    if (t.cls == cls) out.push_back(t.content);
  }
  return out;
}

/// Lognormal-like samples around 1e-3 whose five statistics fall close
/// together at the right of the axis, where labels beside their lines
/// would cross each other.
std::vector<double> crowded_samples() {
  std::vector<double> s;
  for (int i = 0; i < 1000; ++i) s.push_back(1e-3 * std::exp(0.002 * (i % 100)));
  s.push_back(1e-7);
  return s;
}

// No text stands inside the plot, over the bars and lines, and no two share
// a place; each statistic is named once, with its value.
TEST(UncertaintyPicture, LabelsStandOutsideThePlotAndApart) {
  const std::string svg = picture(crowded_samples(), 1.05e-3);
  std::smatch plot;
  ASSERT_TRUE(std::regex_search(
      svg, plot,
      std::regex(
          R"re(<rect id="plot" x="([0-9.]+)" y="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)")re")));
  const double x0 = std::stod(plot[1]), y0 = std::stod(plot[2]);
  const double x1 = x0 + std::stod(plot[3]), y1 = y0 + std::stod(plot[4]);
  const auto all = texts(svg);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& t = all[i];
    EXPECT_FALSE(t.x > x0 && t.x < x1 && t.y > y0 && t.y < y1) << t.content;
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_FALSE(all[j].x == t.x && all[j].y == t.y) << t.content << " / " << all[j].content;
    }
  }
  for (const char* label :
       {"point estimate", "mean", "5th percentile", "median", "95th percentile"}) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(std::string(">") + label + " "); at != std::string::npos;
         at = svg.find(std::string(">") + label + " ", at + 1)) {
      ++n;
    }
    EXPECT_EQ(n, 1u) << label;
  }
}

// Lines that fall together are one entry of the legend that says so; a
// statistic of 0 has no place on the axis and is named under it, as the
// samples of 0 are, and samples that are not numbers are counted as such.
TEST(UncertaintyPicture, CoincidingAndUnshowableStatisticsAreSaid) {
  {
    const std::string svg =
        picture(std::vector<double>(1000, 0.008224877500000002), 0.008224877500000002);
    EXPECT_NE(svg.find("point estimate</tspan> = <tspan fill=\"#c0392b\">mean</tspan> = "),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("95th percentile</tspan> = 0.00822 (one line)"), std::string::npos);
  }
  {
    std::vector<double> samples(600, 0.0);
    for (int i = 1; i <= 400; ++i) samples.push_back(1e-4 * i);
    const std::string svg = picture(samples, 0.0);
    EXPECT_NE(svg.find(">600 samples of 0 are not shown<"), std::string::npos) << svg;
    EXPECT_NE(
        svg.find(">Not on the logarithmic axis: point estimate 0, 5th percentile 0, median 0<"),
        std::string::npos)
        << svg;
  }
  {
    std::vector<double> samples{std::nan(""), 0.0, 0.1, 0.2, std::nan(""), 0.0, std::nan("")};
    uncertainty_row total{true, "", 0.1, {0.1, 0.05, 0.0, 0.1, 0.2}};
    const std::string svg = uncertainty_svg(samples, total, {7, 7, "Monte Carlo", "m.json"});
    EXPECT_NE(svg.find(">2 samples of 0 and 3 samples that are not numbers (NaN) are not shown<"),
              std::string::npos)
        << svg;
  }
}

// Decades read as numbers do, from 0.001 to 1000, and as 1e<d> beyond; a
// narrow axis has ticks too; the count axis has ticks from 0.
TEST(UncertaintyPicture, TicksOnBothAxesReadAsNumbers) {
  struct tick_case {
    double lo, hi;
    std::vector<std::string> labels;
  };
  const tick_case cases[] = {
      {1.5e-3, 8.0, {"0.001", "0.01", "0.1", "1", "10"}},
      {2e-6, 3e-4, {"1e-6", "1e-5", "1e-4", "0.001"}},
      {3e3, 2e6, {"1000", "1e4", "1e5", "1e6", "1e7"}},
      {0.2, 3.0, {"0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1", "2", "3"}},
  };
  for (const auto& c : cases) {
    std::vector<double> samples;
    for (int i = 0; i <= 100; ++i) samples.push_back(c.lo * std::pow(c.hi / c.lo, i / 100.0));
    const std::string svg = picture(samples, c.lo);
    EXPECT_EQ(labels_of(svg, "x-tick"), c.labels) << c.lo;
    const auto y = labels_of(svg, "y-tick");
    ASSERT_GE(y.size(), 3u);
    EXPECT_EQ(y.front(), "0");
    for (std::size_t i = 1; i < y.size(); ++i) EXPECT_LT(std::stod(y[i - 1]), std::stod(y[i]));
  }
  const auto narrow = labels_of(picture(std::vector<double>(50, 0.0082), 0.0082), "x-tick");
  EXPECT_GE(narrow.size(), 2u);
}

// The title names the cut-set file, as well-formed XML whatever its name.
TEST(UncertaintyPicture, TitleNamesTheModelFile) {
  const std::string svg = picture({0.1, 0.2}, 0.1, "dir/a&b<c>\"\xff.json");
  EXPECT_NE(
      svg.find(">Distribution of the total frequency of dir/a&amp;b&lt;c&gt;&quot;\xEF\xBF\xBD"
               ".json</text>"),
      std::string::npos)
      << svg;
  // A long path keeps its start and the file's own name.
  const std::string long_svg = picture({0.1, 0.2}, 0.1, std::string(200, 'd') + "/model.json");
  std::smatch title;
  ASSERT_TRUE(
      std::regex_search(long_svg, title, std::regex("of (d+)\xE2\x80\xA6(d*)/model\\.json<")));
  EXPECT_LT(title[1].length() + title[2].length(), 60u);
}

}  // namespace
}  // namespace mcsq::app
