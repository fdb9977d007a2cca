#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

// With every event at its point value each sample is the point run's double:
// every row of the uncertainty file gives it back as mean and percentiles,
// with a standard deviation of 0, and the console says the same.
TEST(UncertaintyStatistics, PointValuesOnlyGiveThePointEstimateExactly) {
  for (const char* samples : {"1000", "100000"}) {
    SCOPED_TRACE(samples);
    scratch_dir dir;
    std::filesystem::copy_file(std::filesystem::path(MCSQ_EXAMPLES) / "two_ies.json",
                               dir / "m.json");
    write_file(dir / "u.json", "{}");
    auto run = run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", "4", "--uncertainty",
                                     "u.json", "--samples", samples, "--no-progress"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto rows = parse_csv(read_file(dir / "m.out.uncertainty.csv"));
    ASSERT_EQ(rows.size(), 4u);  // the header, LOOP, SGTR, the total
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const auto& row = rows[r];
      ASSERT_EQ(row.size(), 8u);
      SCOPED_TRACE(row[0] + " " + row[1]);
      const std::string& point = row[2];
      EXPECT_EQ(row[3], point);  // the mean
      EXPECT_EQ(row[4], "0.0");  // the standard deviation
      for (std::size_t c = 5; c < 8; ++c) EXPECT_EQ(row[c], point);
    }
    const std::string& total = rows.back()[2];
    EXPECT_NE(run.out.find("  point estimate      " + total + "\n  mean                " + total +
                           "\n  standard deviation  0.0\n"),
              std::string::npos)
        << run.out;
  }
}

}  // namespace
}  // namespace mcsq::e2e
