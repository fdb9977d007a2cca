// bench/uncertainty_cases.py, the writer of the peer comparison's uncertainty
// files: what it writes must be what the binary reads, with the draws the
// comparison means (one shared draw; each event its own). And
// bench/shared_draw_reference.py, the exact statistics of the shared case,
// against their closed forms.

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

const std::string bench = std::string(MCSQ_EXAMPLES) + "/../bench/";

/// Runs the bench script `script` with `args` in `dir`; status -2 without
/// Python 3.
run_result run_script(const std::string& script, const scratch_dir& dir, const strings& args) {
  launch how;
  how.program = "/usr/bin/python3";
  if (!fs::exists(how.program)) {
    run_result skipped;
    skipped.status = -2;
    return skipped;
  }
  strings words{bench + script};
  words.insert(words.end(), args.begin(), args.end());
  return run_mcsq_with(dir.path(), words, how);
}

run_result generate(const scratch_dir& dir, const strings& args) {
  return run_script("uncertainty_cases.py", dir, args);
}

/// The uncertainty CSV of a run of the binary on `model` with `uncertainty`.
std::string uncertainty_csv(const scratch_dir& dir, const std::string& model,
                            const std::string& uncertainty, const std::string& outname) {
  run_result r = run_mcsq(dir.path(), {"--json_file", model, "--mcs_limit", "100",
                                       "--output_filename", outname, "--uncertainty",
                                       uncertainty, "--samples", "2000", "--no-progress"});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir / (outname + ".uncertainty.csv"));
}

// Names that need escaping in JSON (the empty one, a quote, a backslash, a
// non-ASCII letter), one value written as text, and an event at 1 that no
// lognormal can give (it keeps its point value).
const char* const model_json = R"({
  "ie_data": {"IE": 0.5},
  "be_data": {"": 0.1, "PUMP \"A\"": "0.1", "V\\1": 0.1, "vanne ü": 0.1, "ON": 1.0},
  "cutsets": [["IE", ""], ["IE", "PUMP \"A\"", "V\\1"], ["IE", "vanne ü", "ON"]]
})";

TEST(UncertaintyCases, FilesDrawWhatTheirHandWrittenEquivalentsDraw) {
  scratch_dir dir;
  write_file(dir / "m.json", model_json);
  run_result g = generate(dir, {"m.json", "cases", "--error-factor", "5"});
  if (g.status == -2) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.out, "cases/m.independent.json\ncases/m.shared.json\n");
  EXPECT_EQ(g.err, "1 BEs outside (0, 1) keep their point value\n");

  const std::string lognormal = R"({"lognormal": {"mean": 0.1, "error_factor": 5}})";
  write_file(dir / "shared.json", R"({"be": {"": )" + lognormal +
                                      R"(, "PUMP \"A\"": {"same_as": ""},
      "V\\1": {"same_as": ""}, "vanne ü": {"same_as": ""}}})");
  write_file(dir / "independent.json", R"({"be": {"": )" + lognormal + R"(, "PUMP \"A\"": )" +
                                           lognormal + R"(, "V\\1": )" + lognormal +
                                           R"(, "vanne ü": )" + lognormal + "}}");
  const std::string shared = uncertainty_csv(dir, "m.json", "cases/m.shared.json", "a");
  const std::string independent =
      uncertainty_csv(dir, "m.json", "cases/m.independent.json", "b");
  EXPECT_EQ(shared, uncertainty_csv(dir, "m.json", "shared.json", "c"));
  EXPECT_EQ(independent, uncertainty_csv(dir, "m.json", "independent.json", "d"));
  EXPECT_NE(shared, independent);
}

TEST(UncertaintyCases, RefusesWhatItCannotWrite) {
  struct refusal {
    const char* be_data;
    int status;
    strings written;
    const char* message;
  };
  const std::vector<refusal> cases = {
      // Two point values cannot share one draw: the independent file alone.
      {R"({"A": 0.1, "B": 0.2})", 0, {"m.independent.json"},
       "no shared case: the BEs hold 2 different point values, so they cannot share one draw"},
      {R"({"A": 0.1, "B": "high"})", 1, {}, R"(be_data "B": "high" is not a finite number)"},
      {R"({"A": 0.1, "B": true})", 1, {}, R"(be_data "B": true is not a finite number)"},
      {R"({"A": 0.1, "A": 0.1})", 1, {}, R"(member "A" given twice)"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.be_data);
    scratch_dir dir;
    write_file(dir / "m.json", std::string(R"({"ie_data": {"IE": 1}, "be_data": )") +
                                   c.be_data + R"(, "cutsets": [["IE", "A"]]})");
    run_result g = generate(dir, {"m.json", "cases"});
    if (g.status == -2) GTEST_SKIP() << "no /usr/bin/python3";
    EXPECT_EQ(g.status, c.status) << g.err;
    EXPECT_NE(g.err.find(c.message), std::string::npos) << g.err;
    strings written;
    if (fs::exists(dir / "cases"))
      for (const auto& entry : fs::directory_iterator(dir / "cases"))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, c.written);
  }
}

// Two events at one value x under one IE of frequency F: the total is
// F (2x - x^2), whose moments over a lognormal X follow from E[X^k] =
// exp(k mu + k^2 sigma^2 / 2) and whose percentiles are g at X's (g grows on
// [0, 1]; at mean 0.01 and error factor 2 a draw above 1, which the script
// clips, lies beyond its grid). The point run of each value is the binary's.
TEST(SharedDrawReference, MatchesTheClosedFormsOfATwoEventUnion) {
  scratch_dir dir;
  write_file(dir / "m.json", R"({"ie_data": {"IE": 0.5}, "be_data": {"A": 0.01, "B": 0.01},
                                 "cutsets": [["IE", "A"], ["IE", "B"]]})");
  run_result r = run_script("shared_draw_reference.py", dir,
                            {MCSQ_BINARY, "m.json", "--error-factor", "2"});
  if (r.status == -2) GTEST_SKIP() << "no /usr/bin/python3";
  ASSERT_EQ(r.status, 0) << r.err;

  const double f = 0.5, sigma = std::log(2.0) / 1.6448536269514722;
  const double mu = std::log(0.01) - sigma * sigma / 2;
  auto moment = [&](int k) { return std::exp(k * mu + k * k * sigma * sigma / 2); };
  auto g = [&](double x) { return f * (2 * x - x * x); };
  const double mean = f * (2 * moment(1) - moment(2));
  const double second = f * f * (4 * moment(2) - 4 * moment(3) + moment(4));
  const std::vector<std::pair<std::string, double>> expected = {
      {"point estimate", g(0.01)},
      {"mean", mean},
      {"standard deviation", std::sqrt(second - mean * mean)},
      {"5th percentile", g(std::exp(mu - 1.6448536269514722 * sigma))},
      {"median", g(std::exp(mu))},
      {"95th percentile", g(std::exp(mu + 1.6448536269514722 * sigma))}};
  std::istringstream lines(r.out);
  for (const auto& [name, value] : expected) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << r.out;
    ASSERT_EQ(line.substr(0, 22), "  " + name + std::string(20 - name.size(), ' ')) << line;
    EXPECT_NEAR(std::stod(line.substr(22)), value, 1e-12 * value) << name;
  }
}

}  // namespace
}  // namespace mcsq::e2e
