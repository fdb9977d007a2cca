#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/math/distributions/gamma.hpp>
#include <boost/math/distributions/normal.hpp>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

using strings = std::vector<std::string>;

/// The figures of one row of the uncertainty file.
struct row_figures {
  double point, mean, sd, p5, median, p95;
};

/// The rows of an uncertainty file by "IE name" or "Total"; fails the test
/// on a row that is not what the header announces.
std::map<std::string, row_figures> read_rows(const std::string& csv) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(
      line,
      "Scope,IE,Point estimate,Mean,Standard deviation,5th percentile,Median,95th percentile");
  std::map<std::string, row_figures> rows;
  while (std::getline(in, line)) {
    // RFC 4180 fields: a quoted one may hold commas and doubled quotes.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        cells.emplace_back();
      } else {
        cells.back() += c;
      }
    }
    EXPECT_EQ(cells.size(), 8u) << line;
    if (cells.size() != 8) continue;
    row_figures r{std::stod(cells[2]), std::stod(cells[3]), std::stod(cells[4]),
                  std::stod(cells[5]), std::stod(cells[6]), std::stod(cells[7])};
    rows[cells[0] == "Total" ? "Total" : cells[1]] = r;
  }
  return rows;
}

/// A run over `model` with the uncertainty file `uncertainty` and `extra`
/// options, in a scratch directory; returns the uncertainty file's rows.
struct sampled_run {
  run_result result;
  std::map<std::string, row_figures> rows;
  std::string csv, svg;
};

sampled_run run_sampled(const std::string& model, const std::string& uncertainty,
                        const strings& extra = {}, const std::string& limit = "100") {
  scratch_dir dir;
  write_file(dir / "m.json", model);
  write_file(dir / "u.json", uncertainty);
  strings args{"--json_file",   "m.json", "--mcs_limit",  limit,
               "--uncertainty", "u.json", "--no-progress"};
  args.insert(args.end(), extra.begin(), extra.end());
  sampled_run out;
  out.result = run_mcsq(dir.path(), args);
  if (out.result.status == 0) {
    out.csv = read_file(dir / "m.out.uncertainty.csv");
    out.svg = read_file(dir / "m.out.uncertainty.svg");
    out.rows = read_rows(out.csv);
  }
  return out;
}

/// What the sampled figures of one IE must come within three standard errors
/// of: the exact mean and standard deviation, and the exact percentiles with
/// the density there (the standard error of a sample percentile is
/// √(p(1 − p)/n) / density).
struct exact_distribution {
  double mean, sd;
  double p5, median, p95;
  double density5, density50, density95;
};

void expect_within_three_errors(const row_figures& got, const exact_distribution& exact, double n,
                                const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.mean, exact.mean, 3 * exact.sd / std::sqrt(n));
  auto error = [&](double p, double density) { return 3 * std::sqrt(p * (1 - p) / n) / density; };
  EXPECT_NEAR(got.p5, exact.p5, error(0.05, exact.density5));
  EXPECT_NEAR(got.median, exact.median, error(0.50, exact.density50));
  EXPECT_NEAR(got.p95, exact.p95, error(0.95, exact.density95));
  // The sample deviation of these skewed laws is itself spread widely: a
  // quarter either way is a fault, not chance.
  EXPECT_NEAR(got.sd, exact.sd, 0.25 * exact.sd);
}

/// A lognormal given by μ and σ of its logarithm, mapped through a monotone
/// rising g with derivative g1 (the identity when both are left out).
exact_distribution lognormal_law(double mu, double sigma, double mean, double sd,
                                 double (*g)(double) = nullptr, double (*g1)(double) = nullptr) {
  const double z[] = {-1.6448536269514722, 0.0, 1.6448536269514722};
  exact_distribution e{mean, sd, 0, 0, 0, 0, 0, 0};
  double* quantiles[] = {&e.p5, &e.median, &e.p95};
  double* densities[] = {&e.density5, &e.density50, &e.density95};
  for (int i = 0; i < 3; ++i) {
    double x = std::exp(mu + sigma * z[i]);
    double density = std::exp(-z[i] * z[i] / 2) / (std::sqrt(2 * M_PI) * sigma * x);
    *quantiles[i] = g ? g(x) : x;
    *densities[i] = g1 ? density / g1(x) : density;
  }
  return e;
}

double lognormal_sigma(double error_factor) {
  return std::log(error_factor) / 1.6448536269514722;
}

constexpr double samples = 10000;

TEST(Uncertainty, OneLognormalEventHasItsOwnDistribution) {
  // One cut set of one event at IE frequency 1: the IE's frequency is the
  // event's probability, by Monte Carlo and by Latin hypercube alike.
  const double sigma = lognormal_sigma(3), mu = std::log(1e-3) - sigma * sigma / 2;
  const double sd = 1e-3 * std::sqrt(std::exp(sigma * sigma) - 1);
  for (const char* method : {"monte-carlo", "latin-hypercube"}) {
    auto run = run_sampled(R"({"ie_data": {"IE": 1.0}, "be_data": {"A": 1e-3},
                               "cutsets": [["IE", "A"]]})",
                           R"({"be": {"A": {"lognormal": {"mean": 1e-3, "error_factor": 3}}}})",
                           {"--sampling", method});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    expect_within_three_errors(run.rows.at("IE"), lognormal_law(mu, sigma, 1e-3, sd), samples,
                               method);
    EXPECT_EQ(run.rows.at("Total").point, 1e-3);
  }
}

TEST(Uncertainty, ProductOfIndependentLognormalsIsLognormal) {
  const double sa = lognormal_sigma(3), ma = std::log(1e-3) - sa * sa / 2;
  const double sb = lognormal_sigma(10), mb = std::log(0.02);
  const double mu = ma + mb, sigma = std::sqrt(sa * sa + sb * sb);
  const double mean = std::exp(mu + sigma * sigma / 2);
  const double sd = mean * std::sqrt(std::exp(sigma * sigma) - 1);
  auto run = run_sampled(R"({"ie_data": {"IE": 1.0}, "be_data": {"A": 1e-3, "B": 0.02},
                             "cutsets": [["IE", "A", "B"]]})",
                         R"({"be": {"A": {"lognormal": {"mean": 1e-3, "error_factor": 3}},
                                    "B": {"lognormal": {"median": 0.02, "error_factor": 10}}}})");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  expect_within_three_errors(run.rows.at("Total"), lognormal_law(mu, sigma, mean, sd), samples,
                             "A·B");
}

TEST(Uncertainty, SameAsGivesBothEventsOneDraw) {
  // P = 1 − (1 − p)² = 2p − p² of the one draw p, in the BDD and in the
  // MCUB alike (there the two cut sets give the same expression). Without
  // the correlation the mean would be near 2·E[p] − E[p]².
  const double sigma = lognormal_sigma(3), mu = std::log(1e-2);
  auto moment = [&](double k) { return std::exp(k * mu + k * k * sigma * sigma / 2); };
  const double mean = 2 * moment(1) - moment(2);
  const double square = 4 * moment(2) - 4 * moment(3) + moment(4);
  const double sd = std::sqrt(square - mean * mean);
  auto law = lognormal_law(
      mu, sigma, mean, sd, [](double x) { return 2 * x - x * x; },
      [](double x) { return 2 - 2 * x; });
  for (const char* limit : {"100", "0"}) {
    auto run = run_sampled(R"({"ie_data": {"IE": 1.0}, "be_data": {"A": 0.01, "B": 0.01},
                               "cutsets": [["IE", "A"], ["IE", "B"]]})",
                           R"({"be": {"A": {"lognormal": {"median": 1e-2, "error_factor": 3}},
                                      "B": {"same_as": "A"}}})",
                           {}, limit);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    expect_within_three_errors(run.rows.at("IE"), law, samples, std::string("MCS limit ") + limit);
  }
}

TEST(Uncertainty, GammaFrequencyScalesTheProbability) {
  // f = F · P(A) with P(A) = 0.5 kept at its point value.
  const double shape = 2, scale = 0.1;
  boost::math::gamma_distribution<double> law(shape, scale);
  exact_distribution e{0.5 * shape * scale, 0.5 * std::sqrt(shape) * scale, 0, 0, 0, 0, 0, 0};
  double* quantiles[] = {&e.p5, &e.median, &e.p95};
  double* densities[] = {&e.density5, &e.density50, &e.density95};
  const double p[] = {0.05, 0.5, 0.95};
  for (int i = 0; i < 3; ++i) {
    double x = boost::math::quantile(law, p[i]);
    *quantiles[i] = 0.5 * x;
    *densities[i] = boost::math::pdf(law, x) / 0.5;
  }
  auto run = run_sampled(R"({"ie_data": {"LOOP": 0.2}, "be_data": {"A": 0.5},
                             "cutsets": [["LOOP", "A"]]})",
                         R"({"ie": {"LOOP": {"gamma": {"shape": 2, "rate": 10}}}})");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  expect_within_three_errors(run.rows.at("LOOP"), e, samples, "gamma");
}

TEST(Uncertainty, ARenamedEventGoesByItsNameInTheCutSetFile) {
  // "P-A" becomes a substitute name inside the run; the file still names it
  // as the cut-set file does, and its samples are the file's.
  auto run = run_sampled(R"({"ie_data": {"IE": 1.0}, "be_data": {"P-A": 0.1, "B": 0.5},
                             "cutsets": [["IE", "P-A"], ["IE", "B"]]})",
                         R"({"be": {"P-A": {"point": {"value": 0.3}}}})", {"--samples", "16"}, "1");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const auto& r = run.rows.at("IE");
  EXPECT_EQ(r.point, 0.1 + 0.5 - 0.1 * 0.5);
  EXPECT_EQ(r.median, 0.3 + 0.5 - 0.3 * 0.5);
}

/// Both portions, an IE above frequency 1 (the union join), a renamed BE, a
/// name the CSV must quote and an IE without cut sets.
const char* mixed_model = R"({"ie_data": {"LOOP": 0.1, "BIG": 4, "S,T": 0.02, "IDLE": 3},
  "be_data": {"PUMP-A": 0.1, "DG": 0.05, "OP": 0.5, "V": 0.2},
  "cutsets": [["LOOP", "PUMP-A", "DG"], ["LOOP", "DG", "OP"], ["LOOP", "V"],
              ["BIG", "DG"], ["BIG", "V", "OP"], ["BIG", "PUMP-A"],
              ["S,T", "DG", "V"], ["S,T", "PUMP-A", "OP"], ["S,T", "OP"]]})";

TEST(Uncertainty, PointValuesGiveThePointRunsFiguresExactly) {
  // Every sample the same values as the point run: every figure is the
  // point run's double, through the batch evaluation, the batch MCUB and the
  // join, both of its branches.
  auto run = run_sampled(mixed_model, R"({"be": {"PUMP-A": {"point": {"value": 0.1}},
                                                 "DG": {"point": {"value": 0.05}}},
                                          "ie": {"BIG": {"point": {"value": 4}}}})",
                         {"--samples", "37"}, "2");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  ASSERT_EQ(run.rows.size(), 5u) << run.csv;
  for (const auto& [name, r] : run.rows) {
    SCOPED_TRACE(name);
    EXPECT_EQ(r.point > 0.0, name != "IDLE");
    // The percentiles are samples themselves; the mean is their sum over
    // the count, rounded on the way.
    EXPECT_NEAR(r.mean, r.point, 1e-14 * r.point);
    EXPECT_LE(r.sd, 1e-14 * r.point);
    EXPECT_EQ(r.p5, r.point);
    EXPECT_EQ(r.median, r.point);
    EXPECT_EQ(r.p95, r.point);
  }
  EXPECT_NE(run.csv.find("\nIE,\"S,T\","), std::string::npos) << run.csv;
}

const char* mixed_uncertainty = R"({"be": {
    "PUMP-A": {"lognormal": {"mean": 0.1, "error_factor": 3}},
    "DG": {"normal": {"mean": 0.05, "sd": 0.04}},
    "OP": {"uniform": {"low": 0.2, "high": 0.9}},
    "V": {"same_as": "PUMP-A"}},
  "ie": {"LOOP": {"gamma": {"shape": 1.5, "scale": 0.1}},
         "BIG": {"loguniform": {"low": 1, "high": 10}}}})";

class pinned_threads {
 public:
  explicit pinned_threads(const char* n) { ::setenv("MCSQ_SAMPLING_THREADS", n, 1); }
  ~pinned_threads() { ::unsetenv("MCSQ_SAMPLING_THREADS"); }
};

TEST(Uncertainty, FilesAreTheSameForEveryThreadCountAndRerun) {
  for (const char* method : {"monte-carlo", "latin-hypercube"}) {
    SCOPED_TRACE(method);
    sampled_run first;
    {
      pinned_threads one("1");
      first = run_sampled(mixed_model, mixed_uncertainty,
                          {"--samples", "5000", "--sampling", method}, "2");
    }
    ASSERT_EQ(first.result.status, 0) << first.result.err;
    for (const char* threads : {"2", "7", "64"}) {
      pinned_threads pin(threads);
      auto again = run_sampled(mixed_model, mixed_uncertainty,
                               {"--samples", "5000", "--sampling", method}, "2");
      ASSERT_EQ(again.result.status, 0) << again.result.err;
      EXPECT_EQ(again.csv, first.csv) << threads << " threads";
      EXPECT_EQ(again.svg, first.svg) << threads << " threads";
      EXPECT_EQ(mask_timestamps(again.result.out), mask_timestamps(first.result.out))
          << threads << " threads";
    }
    auto other_seed = run_sampled(mixed_model, mixed_uncertainty,
                                  {"--samples", "5000", "--sampling", method, "--seed", "7"}, "2");
    EXPECT_NE(other_seed.csv, first.csv);
  }
}

TEST(Uncertainty, ThePointRunsLinesAndFilesStayAsTheyAre) {
  scratch_dir plain, sampled;
  for (const scratch_dir* dir : {&plain, &sampled}) {
    write_file(*dir / "m.json", mixed_model);
    write_file(*dir / "u.json", mixed_uncertainty);
  }
  auto a = run_mcsq(plain.path(), {"--json_file", "m.json", "--mcs_limit", "2", "--no-progress"});
  auto b = run_mcsq(sampled.path(), {"--json_file", "m.json", "--mcs_limit", "2", "--uncertainty",
                                     "u.json", "--no-progress", "--samples", "300"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(mask_timestamps(read_file(sampled / "m.out")),
            mask_timestamps(read_file(plain / "m.out")));
  EXPECT_EQ(mask_timestamps(read_file(sampled / "m.out.csv")),
            mask_timestamps(read_file(plain / "m.out.csv")));
  // The console: the point run's lines, then the sampling's block, then the
  // last time stamp.
  const std::string out_a = mask_timestamps(a.out), out_b = mask_timestamps(b.out);
  const std::size_t block = out_b.find("Uncertainty of the total frequency");
  ASSERT_NE(block, std::string::npos);
  EXPECT_EQ(out_b.substr(0, block) + "<time>\n", out_a);
  EXPECT_EQ(out_b.substr(out_b.size() - 7), "<time>\n");
}

TEST(Uncertainty, ConsoleBlockFollowsTheRunAndCountsClippedSamples) {
  auto run = run_sampled(mixed_model, mixed_uncertainty, {"--samples", "2000"}, "2");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  const std::string& out = run.result.out;
  auto block =
      out.find("Uncertainty of the total frequency (2000 samples, seed 20261225, Monte Carlo):\n");
  ASSERT_NE(block, std::string::npos) << out;
  EXPECT_GT(block, out.find("Detailed Results Table"));
  // DG is normal about 0.05 with sd 0.04: about a tenth of its draws are
  // negative; PUMP-A (and V with it) above 1 now and then; OP never leaves.
  EXPECT_NE(out.find("BE 'DG': "), std::string::npos) << out;
  EXPECT_EQ(out.find("BE 'OP': "), std::string::npos) << out;
  EXPECT_NE(out.find("Uncertainty results written to m.out.uncertainty.csv and "
                     "m.out.uncertainty.svg\n"),
            std::string::npos);
  const auto total = run.rows.at("Total");
  // The console's figures are the file's, digit for digit.
  const std::string mean_line = "  mean                ";
  auto at = out.find(mean_line);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::stod(out.substr(at + mean_line.size())), total.mean);
  EXPECT_LT(total.p5, total.median);
  EXPECT_LT(total.median, total.p95);
  EXPECT_EQ(run.svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(run.svg.find("</svg>"), std::string::npos);
  for (const char* label :
       {"point estimate", "mean", "5th percentile", "median", "95th percentile"}) {
    EXPECT_NE(run.svg.find(std::string(">") + label + " "), std::string::npos) << label;
  }
}

TEST(Uncertainty, BadFileStopsTheRunBeforeAnyFileIsMade) {
  struct bad_case {
    const char* file;
    const char* message;
  };
  const bad_case cases[] = {
      {R"({"be": {"NOPE": {"point": {"value": 0.1}}}})",
       "be event 'NOPE': is not a basic event of the cut-set file"},
      {R"({"ie": {"PUMP-A": {"point": {"value": 0.1}}}})",
       "ie event 'PUMP-A': is not an initiating event of the cut-set file"},
      // The substitute of a renamed BE is no name of the file.
      {R"({"be": {"SUBS_ID_0": {"point": {"value": 0.1}}}})",
       "be event 'SUBS_ID_0': is not a basic event"},
      {R"({"be": {"DG": {"same_as": "OP"}, "OP": {"same_as": "DG"}}})",
       "the 'same_as' chain 'DG' -> 'OP' -> 'DG' is a loop"},
      {R"({"be": {"DG": {"same_as": "DG"}}})", "is a loop"},
      {R"({"be": {"DG": {"same_as": "GHOST"}}})",
       "'same_as' names 'GHOST', which is not a basic event of the cut-set file"},
      {R"({"be": {"DG": {"lognormal": {"mean": 0.1, "error_factor": 0.5}}}})",
       "lognormal: the parameter 'error_factor' must be greater than 1, got 0.5"},
      {R"({"be": {"DG": {"beta": {"alpha": -1, "beta": 3}}}})",
       "beta: the parameter 'alpha' must be greater than 0, got -1.0"},
      {R"({"be": {"DG": {"loguniform": {"low": 0, "high": 1}}}})",
       "loguniform: the parameter 'low' must be greater than 0"},
      {R"({"be": {"DG": {"uniform": {"low": 0.5, "high": 0.1}}}})",
       "the parameter 'high' must be greater than 'low'"},
      {R"({"be": {"DG": {"normal": {"mean": "0.1", "sd": 1}}}})",
       "normal: the parameter 'mean' must be a number, got a string"},
      {R"({"be": {"DG": {"gamma": {"shape": 1, "rate": 2, "scale": 0.5}}}})",
       "give 'rate' or 'scale', not both"},
      {R"({"be": {"DG": {"gamma": {"shape": 1}}}})", "the parameter 'rate' or 'scale' is missing"},
      {R"({"be": {"DG": {"lognormal": {"mean": 0.1, "error_factor": 3, "sd": 1}}}})",
       "lognormal: unknown parameter 'sd'"},
      {R"({"be": {"DG": {"weibull": {"k": 1}}}})", "unknown distribution 'weibull'"},
      {R"({"be": {"DG": {"point": {"value": 0.1}}, "DG": {"point": {"value": 0.2}}}})",
       "names the be event 'DG' twice"},
      {R"({"be": {"DG": {"point": {"value": 0.1, "value": 0.2}}}})",
       "the parameter 'value' is given twice"},
      {R"({"be": {"DG": {"point": {"value": 0.1}, "same_as": "OP"}}})",
       "expected exactly one member (a distribution or 'same_as'), got 'point' and 'same_as'"},
      {R"({"be": {"DG": {}}})", "be event 'DG': expected exactly one member (a distribution or "
                                   "'same_as'), got none"},
      {R"({"be": {"DG": {"beta": {"alpha": 1, "beta": 2}, "beta": {"alpha": 1, "beta": 2}}}})",
       "be event 'DG': the distribution 'beta' is given twice"},
      {R"({"be": {"DG": {"same_as": "OP", "same_as": "V"}}})",
       "be event 'DG': 'same_as' is given twice"},
      // No model event has the empty name, and an IE is no BE.
      {R"({"be": {"DG": {"same_as": ""}}})",
       "be event 'DG': 'same_as' names '', which is not a basic event of the cut-set file"},
      {R"({"be": {"DG": {"same_as": "OP"}, "OP": {"same_as": "LOOP"}}})",
       "be event 'OP': 'same_as' names 'LOOP', which is not a basic event of the cut-set file"},
      {R"({"ie": {"LOOP": {"same_as": "DG"}}})",
       "ie event 'LOOP': 'same_as' names 'DG', which is not an initiating event"},
      {R"({"be": {"DG": 0.1}})",
       "expected an object with one distribution or 'same_as', got a number"},
      {R"({"be": [], "ie": {}})", "has an array for the member 'be'"},
      {R"({"be": {}, "be": {}})", "gives the member 'be' twice"},
      {R"({"events": {}})", "has the member 'events'; only 'be' and 'ie' are known"},
      {R"([1, 2])", "holds an array, not an object"},
      {R"({"be": {"DG": {"point": {"value": 0.1}}})", "is not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    scratch_dir dir;
    write_file(dir / "m.json", mixed_model);
    write_file(dir / "u.json", c.file);
    auto result = run_mcsq(
        dir.path(), {"--json_file", "m.json", "--mcs_limit", "2", "--uncertainty", "u.json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("mcsq: error: the uncertainty file 'u.json'", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(dir.entries(), (strings{"m.json", "u.json"}));
  }
  // A missing file says so, and leaves nothing either.
  scratch_dir dir;
  write_file(dir / "m.json", mixed_model);
  auto result = run_mcsq(dir.path(), {"--json_file", "m.json", "--uncertainty", "none.json"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot read the uncertainty file 'none.json'"), std::string::npos);
  EXPECT_EQ(dir.entries(), (strings{"m.json"}));
}

TEST(Uncertainty, SameAsTakesTheSourceAtTheEndOfItsChain) {
  // A -> B -> C and D -> B share C's one draw u: P(I1) = u², mean 1/3
  // (independent draws would give 1/4). E -> F -> X ends at an event the
  // file leaves alone: its point value, 0.2. An empty name is a name like
  // any other.
  auto run = run_sampled(
      R"({"ie_data": {"I1": 1.0, "I2": 1.0, "I3": 1.0},
          "be_data": {"A": 0.5, "B": 0.5, "C": 0.5, "D": 0.5, "E": 0.5, "F": 0.5, "X": 0.2,
                      "": 0.1, "P": 0.7},
          "cutsets": [["I1", "A", "D"], ["I2", "E", "F"], ["I3", "P"]]})",
      R"({"be": {"A": {"same_as": "B"}, "D": {"same_as": "B"}, "B": {"same_as": "C"},
                 "C": {"uniform": {"low": 0, "high": 1}},
                 "E": {"same_as": "F"}, "F": {"same_as": "X"}, "P": {"same_as": ""}}})");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_NEAR(run.rows.at("I1").mean, 1.0 / 3, 3 * std::sqrt(1.0 / 5 - 1.0 / 9) / 100);
  for (const auto& [ie, value] : {std::pair{"I2", 0.2 * 0.2}, std::pair{"I3", 0.1}}) {
    SCOPED_TRACE(ie);
    EXPECT_EQ(run.rows.at(ie).p5, value);
    EXPECT_EQ(run.rows.at(ie).p95, value);
  }
}

// A chain of 10^5 links is read and bound in a moment, and a loop of that
// length is named by its first links and its length, in one short line.
TEST(Uncertainty, LongSameAsChainsAreBoundAndTheirLoopsNamedBriefly) {
  const int n = 100000;
  auto be = [](int i) { return "\"B" + std::to_string(i) + "\""; };
  std::string be_data, cutsets, links;
  for (int i = 0; i < n; ++i) {
    be_data += (i ? "," : "") + be(i) + ":1e-6";
    cutsets += (i ? "," : "") + ("[\"I\"," + be(i) + "]");
    if (i + 1 < n) links += be(i) + ":{\"same_as\":" + be(i + 1) + "},";
  }
  scratch_dir dir;
  write_file(dir / "m.json", R"({"ie_data": {"I": 1.0}, "be_data": {)" + be_data +
                                 "}, \"cutsets\": [" + cutsets + "]}");
  // The last event has a value of its own, which all the others take, or
  // names the first again.
  for (const std::string last : {"{\"point\":{\"value\":2e-6}}", "{\"same_as\":\"B0\"}"}) {
    SCOPED_TRACE(last);
    write_file(dir / "u.json", "{\"be\":{" + links + be(n - 1) + ":" + last + "}}");
    launch how;
    how.timeout_seconds = 60;
    auto r = run_mcsq_with(dir.path(),
                           {"--json_file", "m.json", "--mcs_limit", "0", "--uncertainty", "u.json",
                            "--samples", "8", "--no-progress"},
                           how);
    if (last.find("same_as") != std::string::npos) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err,
                "mcsq: error: the uncertainty file 'u.json', be event 'B0': the 'same_as' chain "
                "'B0' -> 'B1' -> 'B2' -> 'B3' -> 'B4' -> ... -> 'B0' is a loop of 100000 "
                "events\n");
      EXPECT_EQ(dir.entries(), (strings{"m.json", "u.json"}));
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      double none = 1.0;
      for (int i = 0; i < n; ++i) none *= 1.0 - 2e-6;
      auto rows = read_rows(read_file(dir / "m.out.uncertainty.csv"));
      EXPECT_DOUBLE_EQ(rows.at("I").median, 1.0 - none);
      for (const char* name : {"m.out", "m.out.csv", "m.out.uncertainty.csv", "m.out.uncertainty.svg"}) {
        std::filesystem::remove(dir / name);
      }
    }
  }
}

// Betas of large equal parameters are that narrow around 1/2: every draw
// is formed in a bounded time (the inversion took seconds to minutes a draw
// there) and the figures are the point run's, at 0.5, to the spread.
TEST(Uncertainty, NarrowBetasAreDrawnAtOnce) {
  scratch_dir dir;
  write_file(dir / "m.json", R"({"ie_data": {"I": 1.0}, "be_data": {"A": 0.5, "B": 0.5, "C": 0.5,
                                 "D": 0.5}, "cutsets": [["I", "A", "B"], ["I", "C", "D"]]})");
  write_file(dir / "u.json", R"({"be": {"A": {"beta": {"alpha": 1e19, "beta": 1e19}},
                                        "B": {"beta": {"alpha": 1e22, "beta": 1e22}},
                                        "C": {"beta": {"alpha": 1e25, "beta": 1e25}},
                                        "D": {"beta": {"alpha": 1e300, "beta": 1e300}}}})");
  launch how;
  how.timeout_seconds = 60;
  auto r = run_mcsq_with(dir.path(),
                         {"--json_file", "m.json", "--mcs_limit", "1", "--uncertainty", "u.json",
                          "--samples", "200", "--no-progress"},
                         how);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = read_rows(read_file(dir / "m.out.uncertainty.csv"));
  const row_figures& i = rows.at("I");
  for (double x : {i.mean, i.p5, i.median, i.p95}) EXPECT_NEAR(x, i.point, 1e-9);
  EXPECT_LT(i.sd, 1e-9);
}

TEST(Uncertainty, ABadSamplingThreadCountStopsTheRunBeforeAnyFileIsMade) {
  for (const char* value : {"0", "-1", "1000000", "4097", "four", "4x", " 4", "+4",
                            "99999999999999999999"}) {
    SCOPED_TRACE(value);
    scratch_dir dir;
    write_file(dir / "m.json", mixed_model);
    write_file(dir / "u.json", mixed_uncertainty);
    launch how;
    how.env = {std::string("MCSQ_SAMPLING_THREADS=") + value};
    auto r = run_mcsq_with(
        dir.path(), {"--json_file", "m.json", "--mcs_limit", "2", "--uncertainty", "u.json"}, how);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("mcsq: error: the environment variable MCSQ_SAMPLING_THREADS is '") +
                         value + "'; it takes a whole number of threads from 1 to 4096, or is "
                                 "left unset\n");
    EXPECT_EQ(dir.entries(), (strings{"m.json", "u.json"}));
  }
  // The largest count and an empty setting run.
  for (const char* value : {"4096", ""}) {
    launch how;
    how.env = {std::string("MCSQ_SAMPLING_THREADS=") + value};
    scratch_dir dir;
    write_file(dir / "m.json", mixed_model);
    write_file(dir / "u.json", mixed_uncertainty);
    auto r = run_mcsq_with(dir.path(),
                           {"--json_file", "m.json", "--mcs_limit", "2", "--uncertainty", "u.json",
                            "--samples", "100"},
                           how);
    EXPECT_EQ(r.status, 0) << value << ": " << r.err;
  }
}

TEST(Uncertainty, SamplesBeyondTheMemoryStopTheRunNamingTheTaskBeforeAnyFile) {
  SKIP_UNDER_ASAN();
  scratch_dir dir;
  write_file(dir / "m.json", mixed_model);
  write_file(dir / "u.json", mixed_uncertainty);
  write_file(dir / "m.out.csv", "an earlier summary\n");
  launch how;
  how.address_space_limit = std::size_t{400} << 20;
  how.cpu_seconds = 60;
  // 2·10^8 samples of the total alone take 1.6 GB.
  auto r = run_mcsq_with(dir.path(),
                         {"--json_file", "m.json", "--mcs_limit", "2", "--uncertainty", "u.json",
                          "--samples", "200000000"},
                         how);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("mcsq: error: out of memory while setting aside the samples of the "
                        "uncertainty analysis (the address-space limit RLIMIT_AS of ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(dir.entries(), (strings{"m.json", "m.out.csv", "u.json"}));
  EXPECT_EQ(read_file(dir / "m.out.csv"), "an earlier summary\n");
}

TEST(Uncertainty, AnUncertaintyFileBeyondTheMemorySaysSoNamingTheLimit) {
  SKIP_UNDER_ASAN();
  scratch_dir dir;
  write_file(dir / "m.json", mixed_model);
  std::string file = "{\"be\": {";
  for (int i = 0; i < 200000; ++i) {
    file += "\"E" + std::to_string(i) + "\": {\"lognormal\": {\"median\": 0.01, \"error_factor\": 3}},";
  }
  file += "\"DG\": {\"point\": {\"value\": 0.1}}}}";
  write_file(dir / "u.json", file);
  launch how;
  how.address_space_limit = std::size_t{64} << 20;
  how.cpu_seconds = 60;
  auto r = run_mcsq_with(
      dir.path(), {"--json_file", "m.json", "--mcs_limit", "2", "--uncertainty", "u.json"}, how);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "mcsq: error: out of memory while reading the uncertainty file 'u.json' (the "
            "address-space limit RLIMIT_AS of 64.0 MiB)\n");
  EXPECT_EQ(dir.entries(), (strings{"m.json", "u.json"}));
}

// Under a memory limit the IEs are sampled in several groups: the files and
// the clipped draws' lines are those of one group, each event's line in the
// order the run first meets it, whichever group that is in.
TEST(Uncertainty, SeveralGroupsGiveTheFilesAndClipLinesOfOne) {
  SKIP_UNDER_ASAN();
  const std::string model = R"({"ie_data": {"I1": 1, "I2": 1, "I3": 1, "I4": 1, "I5": 1,
      "I6": 1, "I7": 1, "I8": 0.1, "I9": 1},
    "be_data": {"A": 0.01, "Z": 0.02, "X": 0.5, "Y": 0.5},
    "cutsets": [["I1", "A"], ["I2", "A", "Z"], ["I3", "A"], ["I4", "A"], ["I5", "X"],
                ["I6", "A", "X"], ["I7", "Y", "A"], ["I8", "A"], ["I9", "Z", "Y"]]})";
  const std::string uncertainty = R"({"be": {
      "A": {"lognormal": {"mean": 0.01, "error_factor": 3}},
      "Z": {"normal": {"mean": 0.02, "sd": 0.02}},
      "X": {"normal": {"mean": 0.5, "sd": 0.5}},
      "Y": {"same_as": "X"}},
    "ie": {"I8": {"normal": {"mean": 0.1, "sd": 0.1}}}})";
  auto run = [&](std::size_t limit) {
    scratch_dir dir;
    write_file(dir / "m.json", model);
    write_file(dir / "u.json", uncertainty);
    launch how;
    how.address_space_limit = limit;
    how.env = {"MCSQ_SAMPLING_THREADS=3"};
    // 16 MB of samples an IE: a group of 2 or 3 IEs under 400 MB.
    auto r = run_mcsq_with(dir.path(),
                           {"--json_file", "m.json", "--mcs_limit", "0", "--uncertainty",
                            "u.json", "--no-progress", "--samples", "2000000"},
                           how);
    EXPECT_EQ(r.status, 0) << r.err;
    // The block from its first line to the files' line, without the
    // timestamp after it.
    const std::string& out = r.out;
    const std::size_t from = std::min(out.size(), out.find("Uncertainty of the total"));
    const std::size_t to = std::min(out.size(), out.find("Uncertainty results written"));
    return std::pair{out.substr(from, to - std::min(from, to)),
                     r.status == 0 ? read_file(dir / "m.out.uncertainty.csv") : ""};
  };
  const auto [one_console, one_csv] = run(0);
  const auto [grouped_console, grouped_csv] = run(std::size_t{400} << 20);
  EXPECT_EQ(grouped_csv, one_csv);
  EXPECT_EQ(grouped_console, one_console);
  std::size_t at = 0;
  for (const char* line : {"BE 'Z': ", "BE 'X': ", "BE 'Y': ", "IE 'I8': "}) {
    const std::size_t next = grouped_console.find(line);
    EXPECT_NE(next, std::string::npos) << line << '\n' << grouped_console;
    EXPECT_GE(next, at) << line << '\n' << grouped_console;
    at = next == std::string::npos ? at : next;
  }
  EXPECT_EQ(grouped_console.find("BE 'A': "), std::string::npos) << grouped_console;
}

#ifdef MCSQ_FAILING_ALLOCATION
// Every large allocation of a run with the sampling fails once, in turn. A
// failure of the sampling leaves the point run whole: its results file and
// summary are those of a run without the option, no uncertainty file (nor
// any half of one) is left, and the run ends with the failure named.
TEST(Uncertainty, AFailedSamplingLeavesThePointRunsFilesWholeAndNoUncertaintyFile) {
  scratch_dir plain;
  write_file(plain / "m.json", mixed_model);
  auto clean =
      run_mcsq(plain.path(), {"--json_file", "m.json", "--mcs_limit", "2", "--no-progress"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string results = mask_timestamps(read_file(plain / "m.out"));
  const std::string summary = mask_timestamps(read_file(plain / "m.out.csv"));

  int sampling_failures = 0, successes = 0;
  for (int k = 1; k <= 40; ++k) {
    scratch_dir dir;
    write_file(dir / "m.json", mixed_model);
    write_file(dir / "u.json", mixed_uncertainty);
    launch how;
    how.env = {"LD_PRELOAD=" MCSQ_FAILING_ALLOCATION,
               "MCSQ_FAIL_LARGE_ALLOCATION=" + std::to_string(k), "MCSQ_SAMPLING_THREADS=1"};
    auto r = run_mcsq_with(dir.path(),
                           {"--json_file", "m.json", "--mcs_limit", "2", "--uncertainty", "u.json",
                            "--no-progress", "--samples", "10000"},
                           how);
    const std::string at = "allocation " + std::to_string(k) + ": " + r.err;
    if (r.status == 0) {
      ++successes;
      continue;
    }
    EXPECT_EQ(r.status, 1) << at;
    EXPECT_EQ(r.err.rfind("mcsq: error: out of memory while ", 0), 0u) << at;
    if (r.err.find("while sampling initiating event '") == std::string::npos &&
        r.err.find("while writing the uncertainty files") == std::string::npos) {
      continue;
    }
    ++sampling_failures;
    EXPECT_NE(r.err.find("; the results file and the summary are complete, the uncertainty "
                         "files were not written"),
              std::string::npos)
        << at;
    EXPECT_EQ(dir.entries(), (strings{"m.json", "m.out", "m.out.csv", "u.json"})) << at;
    EXPECT_EQ(mask_timestamps(read_file(dir / "m.out")), results) << at;
    EXPECT_EQ(mask_timestamps(read_file(dir / "m.out.csv")), summary) << at;
  }
  EXPECT_GE(sampling_failures, 3);  // both IEs' sampling, the files' texts
  EXPECT_GT(successes, 0) << "no run got through";
}
#endif

}  // namespace
}  // namespace mcsq::e2e
