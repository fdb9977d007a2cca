#include "app/progress.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"

namespace mcsq::app {
namespace {

std::string drawn(long long count, long long total, std::string_view status = {}) {
  testing::internal::CaptureStdout();
  progress(count, total, status);
  return testing::internal::GetCapturedStdout();
}

std::string line(int equals, int dashes, const std::string& percent, const std::string& status = "") {
  return "[" + std::string(static_cast<std::size_t>(equals), '=') +
         std::string(static_cast<std::size_t>(dashes), '-') + "] " + percent + "% ..." + status +
         "\r";
}

TEST(Progress, DrawsTheBarAndPercentageWithTiesToEven) {
  struct row {
    long long count, total;
    int equals, dashes;
    const char* percent;
  };
  // Ties go to the even neighbour: 1 of 8 is 7.5 characters and draws 8, while 5 of 120 is 2.5 and
  // draws 2. Likewise 6.25 prints as 6.2 and 18.75 as 18.8. At 299 of 300 the bar is already full
  // (59.8) though the percentage is 99.7.
  const row rows[] = {
      {0, 5, 0, 60, "0.0"},     {2, 5, 24, 36, "40.0"},   {5, 5, 60, 0, "100.0"},
      {1, 3, 20, 40, "33.3"},   {2, 3, 40, 20, "66.7"},   {1, 8, 8, 52, "12.5"},
      {1, 16, 4, 56, "6.2"},    {3, 16, 11, 49, "18.8"},  {1, 120, 0, 60, "0.8"},
      {3, 120, 2, 58, "2.5"},   {5, 120, 2, 58, "4.2"},   {299, 300, 60, 0, "99.7"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(drawn(r.count, r.total), line(r.equals, r.dashes, r.percent))
        << r.count << " of " << r.total;
  }
}

TEST(Progress, PercentageHasPrintfsDigitsForEveryCountOfSmallTotals) {
  std::string expected;
  testing::internal::CaptureStdout();
  for (long long total = 1; total <= 400; ++total) {
    // Runs one past the total, so the overfilled bar without dashes is compared as well.
    for (long long count = 0; count <= total + 1; ++count) {
      progress(count, total);
      const double percents = 100.0 * static_cast<double>(count) / static_cast<double>(total);
      char digits[64];
      std::snprintf(digits, sizeof digits, "%.1f", percents);
      const auto equals = static_cast<int>(std::nearbyint(60.0 * static_cast<double>(count) /
                                                          static_cast<double>(total)));
      expected += line(equals, equals < 60 ? 60 - equals : 0, digits);
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(Progress, StatusStandsRightAfterTheDotsAndACountAboveTotalOverfillsTheBar) {
  EXPECT_EQ(drawn(1, 2, "building"), line(30, 30, "50.0", "building"));
  // 7 of 5 gives 60 * 7 / 5 = 84 equals signs and no dashes.
  EXPECT_EQ(drawn(7, 5), line(84, 0, "140.0"));
}

TEST(Progress, EveryDrawingIsWrittenInFullWhenItRepeatsTheOneBefore) {
  // Drawn in this order; a repeat is written again from the last drawing,
  // so a change of status or of the sign of zero must still show.
  struct step {
    long long count, total;
    const char* status;
    std::string expected;
  };
  // 6 of 32 is the same ratio as 3 of 16 and must give the same line. 0 of -5 is negative zero,
  // which compares equal to the 0 of 5 after it but prints with a sign, so an equality test on the
  // value alone would repeat the wrong text.
  const step steps[] = {
      {3, 16, "", line(11, 49, "18.8")},     {3, 16, "", line(11, 49, "18.8")},
      {6, 32, "", line(11, 49, "18.8")},     {3, 16, "x", line(11, 49, "18.8", "x")},
      {3, 16, "", line(11, 49, "18.8")},     {0, -5, "", line(0, 60, "-0.0")},
      {0, 5, "", line(0, 60, "0.0")},        {0, 5, "", line(0, 60, "0.0")},
  };
  for (const step& s : steps) {
    EXPECT_EQ(drawn(s.count, s.total, s.status), s.expected) << s.count << " of " << s.total;
  }
}

TEST(Progress, ATotalOfZeroStopsTheRun) {
  EXPECT_THROW(progress(0, 0), run_error);
}

}  // namespace
}  // namespace mcsq::app
