#include "analysis/quantify/one_pass_walks.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace mcsq::quantify::detail {
namespace {

const std::vector<std::uint32_t> first{0, 1, 2, 3}, other{3, 1, 0, 2};

// The first walk reaches rows 10, 20 and 40 with 100, 400 and 900 live nodes
// and is given up at 1,100 over a limit of 1,000.
one_pass_walks after_the_first() {
  one_pass_walks walks(first, other, 100);
  EXPECT_FALSE(walks.outgrown(10, 100, 1000));
  EXPECT_FALSE(walks.outgrown(20, 400, 1000));
  EXPECT_FALSE(walks.outgrown(40, 900, 1000));
  EXPECT_TRUE(walks.outgrown(45, 1100, 1000));
  return walks;
}

// The second walk is given up past twice what the first held on reaching as
// many rows, and past the limit; before the first's first row end only the
// limit holds.
TEST(OnePassWalks, TheSecondIsGivenUpPastTwiceTheFirstsNodesOrTheLimit) {
  struct row {
    std::size_t rows_ended, live;
    bool outgrown;
  };
  const row rows[] = {
      {5, 999, false},    // before any row end of the first
      {10, 200, false},   // twice the first's 100
      {10, 201, true},
      {19, 201, true},    // the first had 100 until row 20
      {20, 800, false},
      {30, 801, true},
      {60, 1000, false},  // past the first's last row end: its 900, and the limit
      {60, 1001, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.rows_ended);
    SCOPED_TRACE(r.live);
    one_pass_walks walks = after_the_first();
    ASSERT_EQ(walks.next(), other);
    EXPECT_EQ(walks.outgrown(r.rows_ended, r.live, 1000), r.outgrown);
  }
}

TEST(OnePassWalks, ThereIsOneSecondWalkAtMostAndTheFirstOrderStays) {
  one_pass_walks walks = after_the_first();
  EXPECT_FALSE(walks.second_made());
  EXPECT_EQ(walks.next(), other);
  EXPECT_TRUE(walks.second_made());
  EXPECT_TRUE(walks.next().empty());
  EXPECT_EQ(walks.first_order(), first);

  // No second walk where both starts ended in the same order, or in none.
  for (const auto& same : {first, std::vector<std::uint32_t>{}}) {
    one_pass_walks alone(first, same, 100);
    EXPECT_TRUE(alone.outgrown(1, 1001, 1000));
    EXPECT_TRUE(alone.next().empty());
    EXPECT_FALSE(alone.second_made());
  }
}

}  // namespace
}  // namespace mcsq::quantify::detail
