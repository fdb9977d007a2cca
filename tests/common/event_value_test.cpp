/*
 * Checks the two steps from an event's raw value to a double. parse_decimal turns text into an
 * optional that is empty when the text is not a decimal number, and read_double takes a stored
 * number or such a text and throws run_error for other values.
 */
#include "analysis/common/event_value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"

namespace mcsq {
namespace {

TEST(ParseDecimal, AcceptsDecimalNumbersAndNothingElse) {
  const double inf = std::numeric_limits<double>::infinity();
  struct parse_case {
    const char* text;
    std::optional<double> value;
  };
  // Out-of-range numbers are accepted, not refused: 1e400 becomes infinity and 1e-400 becomes
  // zero. Blanks may surround a number but not split it.
  const parse_case cases[] = {
      {"100", 100.0},     {"  2.5\t", 2.5},    {"+1e-3", 1e-3},  {"-0", -0.0},
      {".5", 0.5},        {"5.", 5.0},         {"1E5", 1e5},     {"inf", inf},
      {"-Infinity", -inf}, {"1e400", inf},     {"1e-400", 0.0},  {"", std::nullopt},
      {"   ", std::nullopt}, {"abc", std::nullopt}, {"1,5", std::nullopt},
      {"1.5x", std::nullopt}, {"--1", std::nullopt}, {"+-1", std::nullopt},
      {"0x10", std::nullopt}, {"1 2", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_decimal(c.text);
    ASSERT_EQ(got.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (got) {
      EXPECT_EQ(*got, *c.value) << c.text;
      // -0.0 == 0.0 holds, so the sign bit needs its own check.
      EXPECT_EQ(std::signbit(*got), std::signbit(*c.value)) << c.text;
    }
  }
  // NaN equals nothing, itself included, so it cannot be a table row.
  EXPECT_TRUE(std::isnan(*parse_decimal("nan")));
}

TEST(ReadDouble, NumbersAndDecimalTextsAreReadOtherValuesStopNamingTheEvent) {
  EXPECT_EQ(read_double(event_value::of(0.25), "A"), 0.25);
  EXPECT_EQ(read_double(event_value::of_text("2.5"), "A"), 2.5);
  for (const event_value& bad : {event_value::of_text("high"), event_value::of_other("boolean")}) {
    try {
      read_double(bad, "PUMP-1");
      FAIL() << "no error";
    } catch (const run_error& e) {
      EXPECT_NE(std::string(e.what()).find("'PUMP-1'"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace mcsq
