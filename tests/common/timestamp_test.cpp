/*
 * Checks that timestamp formats a moment in the zone that TZ names at the time of the call. The
 * fixture saves TZ and restores it, because the test changes the environment of the whole process.
 */
#include "analysis/common/timestamp.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace mcsq {
namespace {

class TimestampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied, because a later setenv may invalidate the pointer from getenv.
    if (tz) saved_ = tz;
    had_ = tz != nullptr;
  }
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Makes the C library take up the restored zone.
    tzset();
  }
  std::string saved_;
  bool had_ = false;
};

TEST_F(TimestampTest, AsctimeLayoutInTheLocalTimeOfTz) {
  struct stamp_case {
    const char* tz;
    std::time_t when;
    const char* text;
  };
  const stamp_case cases[] = {
      {"UTC", 1797900892, "Tue Dec 22 00:54:52 2026"},
      {"UTC", 1796169600, "Wed Dec  2 00:00:00 2026"},    // day of month padded with a blank
      {"CET-1", 1797900892, "Tue Dec 22 01:54:52 2026"},
      {"EST5", 1797900892, "Mon Dec 21 19:54:52 2026"},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(timestamp(c.when), c.text) << c.tz;
  }
}

}  // namespace
}  // namespace mcsq
