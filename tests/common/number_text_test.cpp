/*
 * Pins the text of doubles in two layouts, since reports are compared as text. double_text gives
 * the shortest digits that read back as the same double, and sci4_text gives four decimals with an
 * exponent; both run over tables of value and expected text.
 */
#include "analysis/common/number_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mcsq {
namespace {

struct text_case {
  double value;
  const char* text;
};

TEST(DoubleText, ShortestRoundTripInTheSystemsLayout) {
  const double inf = std::numeric_limits<double>::infinity();
  // The exponent form starts below 0.0001 and at 1e16: 9999999999999998.0 is still written out. A
  // whole number keeps ".0", and the sign of a NaN is dropped.
  const text_case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {5.0, "5.0"},
      {0.5, "0.5"},
      {0.625, "0.625"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100.0, "100.0"},
      {123.456, "123.456"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {9.99e-05, "9.99e-05"},
      {2.5e-07, "2.5e-07"},
      {1e-05, "1e-05"},
      {5e-324, "5e-324"},
      {1e-100, "1e-100"},
      {-3.75e-12, "-3.75e-12"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456789012.5, "123456789012.5"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nan(""), "nan"},
      {-std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

TEST(Sci4Text, CLibraryLayoutWithInfinityInCapitals) {
  const double inf = std::numeric_limits<double>::infinity();
  // The exponent has at least two digits and grows to three when needed, as in E-300.
  const text_case cases[] = {
      {0.0, "0.0000E+00"},       {1.23456e-05, "1.2346E-05"}, {987.6, "9.8760E+02"},
      {2.5e-300, "2.5000E-300"}, {0.5, "5.0000E-01"},         {-0.625, "-6.2500E-01"},
      {1.03125, "1.0312E+00"},  // an exact tie goes to the even digit
      {inf, "INF"},              {-inf, "-INF"},              {std::nan(""), "NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(sci4_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace mcsq
