#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/version.h"
#include "harness.h"

namespace mcsq::e2e {
namespace {

using strings = std::vector<std::string>;

TEST(Version, PrintsTheVersionThenTheEngineAndCreatesNothing) {
  // Two lines: the version, then the engine in the words of the engine notice.
  const std::string expected =
      "mcsq " + std::string(app::program_version) + "\n" + engine_notice_line();
  for (const strings& args : {strings{"--version"}, strings{"--vers", "--json_file", "m.json"},
                              strings{"--bogus", "--version", "stray"}}) {
    scratch_dir dir;
    run_result r = run_mcsq(dir.path(), args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.entries().empty());
  }
}

}  // namespace
}  // namespace mcsq::e2e
