#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace mcsq::e2e {
namespace {

using strings = std::vector<std::string>;

/// A model whose BE values can be changed one at a time for the reruns.
/// Names hold what the file must quote (a comma, a double quote) and what
/// sanitising renames (PUMP-A becomes SUBS_ID_0 and moves last).
struct model {
  std::vector<std::pair<std::string, double>> bes{
      {"PUMP-A", 0.1}, {"DG", 0.05},    {"OP\"X", 0.5}, {"VALVE,1", 0.2},
      {"ALWAYS", 1.0}, {"NEVER", 0.0},  {"UNUSED", 0.3}};

  static std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) {
      if (c == '"' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  }
  std::string json() const {
    std::string be_data;
    for (const auto& [name, value] : bes) {
      char number[64];
      std::snprintf(number, sizeof number, "%.17g", value);
      be_data += (be_data.empty() ? "" : ", ") + quoted(name) + ": " + number;
    }
    // With an MCS limit of 4, LOOP has both portions (PUMP-A twice in its
    // MCUB cut set), "SG,TR" only an MCUB portion, IDLE no cut set, ZERO a
    // frequency of zero and ONLY_DG no cut set without DG.
    return R"({"ie_data": {"LOOP": 0.1, "SG,TR": 0.02, "IDLE": 5, "ZERO": 0, "ONLY_DG": 0.3},
               "be_data": {)" + be_data + R"(},
               "cutsets": [["LOOP", "PUMP-A", "DG"], ["LOOP", "DG", "OP\"X"],
                           ["LOOP", "VALVE,1"], ["ZERO", "DG"],
                           ["LOOP", "PUMP-A", "PUMP-A", "ALWAYS"],
                           ["SG,TR", "DG", "VALVE,1"], ["SG,TR", "NEVER"],
                           ["SG,TR", "PUMP-A", "ALWAYS"], ["ZERO", "NEVER"],
                           ["ONLY_DG", "DG"]]})";
  }
};

/// The frequencies a run prints: per IE ("Frequency for") and the total.
std::map<std::string, double> printed_frequencies(const std::string& out) {
  std::map<std::string, double> f;
  const std::string per_ie = "Frequency for :  ", total = "Total Frequency :  ";
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.rfind(per_ie, 0) == 0) {
      std::size_t eq = line.rfind(" = ");
      f[line.substr(per_ie.size(), eq - per_ie.size())] = std::strtod(line.c_str() + eq + 3, nullptr);
    } else if (line.rfind(total, 0) == 0) {
      f[""] = std::strtod(line.c_str() + total.size(), nullptr);
    }
  }
  return f;
}

run_result run_model(const scratch_dir& dir, const model& m, strings extra = {}) {
  write_file(dir / "m.json", m.json());
  strings args{"--json_file", "m.json", "--mcs_limit", "4"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_mcsq(dir.path(), args);
}

double ratio(double numerator, double denominator) {
  if (denominator != 0.0) return numerator / denominator;
  return numerator == 0.0 ? std::nan("") : std::copysign(INFINITY, numerator);
}

void expect_close(double got, double want, double tolerance, const std::string& what) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
  } else if (std::isinf(want)) {
    EXPECT_EQ(got, want) << what;
  } else {
    EXPECT_LE(std::fabs(got - want), tolerance) << what << ": " << got << " vs " << want;
  }
}

// Every measure of the file against its definition, got by rerunning the
// binary on the model with one value set to 0 and to 1.
TEST(Importance, EveryMeasureIsItsDefinitionByRerunningWithTheValueSet) {
  model m;
  scratch_dir dir;
  run_result base = run_model(dir, m, {"--importance"});
  ASSERT_EQ(base.status, 0) << base.err;
  const auto f = printed_frequencies(base.out);
  const auto records = parse_csv(read_file(dir / "m.out.importance.csv"));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], (strings{"Scope", "IE", "BE", "Probability", "Birnbaum",
                                 "Fussell-Vesely", "RAW", "RRW"}));

  // Rows: IEs in table order, BEs in the run's BE-table order (the renamed
  // PUMP-A last) under their names in the file, then the total.
  strings keys;
  for (std::size_t r = 1; r < records.size(); ++r) {
    ASSERT_EQ(records[r].size(), 8u) << r;
    keys.push_back(records[r][0] + "|" + records[r][1] + "|" + records[r][2]);
  }
  EXPECT_EQ(keys, (strings{"IE|LOOP|DG", "IE|LOOP|OP\"X", "IE|LOOP|VALVE,1", "IE|LOOP|ALWAYS",
                           "IE|LOOP|PUMP-A", "IE|SG,TR|DG", "IE|SG,TR|VALVE,1",
                           "IE|SG,TR|ALWAYS", "IE|SG,TR|NEVER", "IE|SG,TR|PUMP-A", "IE|ZERO|DG",
                           "IE|ZERO|NEVER", "IE|ONLY_DG|DG", "Total||DG", "Total||OP\"X",
                           "Total||VALVE,1", "Total||ALWAYS", "Total||NEVER", "Total||PUMP-A"}));

  std::map<std::pair<std::string, double>, std::map<std::string, double>> reruns;
  for (const auto& [name, value] : m.bes) {
    for (double c : {0.0, 1.0}) {
      model changed = m;
      for (auto& be : changed.bes) {
        if (be.first == name) be.second = c;
      }
      scratch_dir rerun_dir;
      run_result r = run_model(rerun_dir, changed);
      ASSERT_EQ(r.status, 0) << r.err;
      reruns[{name, c}] = printed_frequencies(r.out);
    }
  }
  for (std::size_t r = 1; r < records.size(); ++r) {
    const strings& row = records[r];
    const std::string what = row[0] + " " + row[1] + " " + row[2];
    const std::string scope = row[1];  // "" for the total
    const double fx = f.at(scope);
    const double f0 = reruns.at({row[2], 0.0}).at(scope);
    const double f1 = reruns.at({row[2], 1.0}).at(scope);
    double value = 0.0;
    for (const auto& be : m.bes) {
      if (be.first == row[2]) value = be.second;
    }
    EXPECT_EQ(std::strtod(row[3].c_str(), nullptr), value) << what;
    const double birnbaum = std::strtod(row[4].c_str(), nullptr);
    const double fv = std::strtod(row[5].c_str(), nullptr);
    const double raw = std::strtod(row[6].c_str(), nullptr);
    const double rrw = std::strtod(row[7].c_str(), nullptr);
    expect_close(birnbaum, f1 - f0, 1e-12 * std::max(std::fabs(f1), std::fabs(fx)), what + " B");
    expect_close(fv, ratio(fx - f0, fx), 1e-12, what + " FV");
    expect_close(raw, ratio(f1, fx), 1e-12 * std::fabs(ratio(f1, fx)), what + " RAW");
    expect_close(rrw == 0.0 ? INFINITY : 1.0 / rrw, ratio(f0, fx), 1e-12, what + " 1/RRW");
  }
  // Spot checks of the ratio rules where the model forces them.
  const std::string text = read_file(dir / "m.out.importance.csv");
  EXPECT_NE(text.find("\nIE,ZERO,DG,0.05,0.0,nan,nan,nan\n"), std::string::npos) << text;
  // DG is in every cut set of ONLY_DG: RRW is f/0 (RAW is 20 up to the MCUB's rounding).
  std::size_t only_dg = text.find("\nIE,ONLY_DG,DG,0.05,0.3,1.0,");
  ASSERT_NE(only_dg, std::string::npos) << text;
  EXPECT_EQ(text.find(",inf\n", only_dg), text.find('\n', only_dg + 1) - 4) << text;
  EXPECT_NE(text.find("\nIE,\"SG,TR\",\"VALVE,1\",0.2,"), std::string::npos) << text;
  EXPECT_NE(text.find("\nTotal,,\"OP\"\"X\",0.5,"), std::string::npos) << text;
}

TEST(Importance, WithoutTheFlagARunIsUnchangedAndWithItOneFileAndOneLineMore) {
  model m;
  scratch_dir plain, with;
  run_result a = run_model(plain, m);
  run_result b = run_model(with, m, {"--importance"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(plain.entries(), (strings{"m.json", "m.out", "m.out.csv"}));
  EXPECT_EQ(with.entries(), (strings{"m.json", "m.out", "m.out.csv", "m.out.importance.csv"}));
  const std::string out_a = mask_timestamps(a.out), out_b = mask_timestamps(b.out);
  const std::string last = "<time>\n";
  ASSERT_GE(out_a.size(), last.size());
  EXPECT_EQ(out_b, out_a.substr(0, out_a.size() - last.size()) +
                       "Importance measures written to m.out.importance.csv\n" + last);
  for (const char* file : {"m.out", "m.out.csv"}) {
    EXPECT_EQ(mask_timestamps(read_file(with / file)), mask_timestamps(read_file(plain / file)))
        << file;
  }
}

TEST(Importance, TheImportanceFileNeverOverwritesTheInput) {
  model m;
  scratch_dir dir;
  write_file(dir / "m.out.importance.csv", m.json());
  const strings args{"--json_file", "m.out.importance.csv", "--mcs_limit", "4",
                     "--output_filename", "m.out"};
  strings with_flag = args;
  with_flag.push_back("--importance");
  expect_input_never_overwritten(dir, with_flag, "m.out.importance.csv");
  // Without the flag the same names do not clash.
  EXPECT_EQ(run_mcsq(dir.path(), args).status, 0);
  EXPECT_EQ(read_file(dir / "m.out.importance.csv"), m.json());
}

TEST(Importance, MeasuresStayInTheirRangesAndEventsAtZeroOrOneGetTheirExactValues) {
  // Events of value 0 and 1, one in every cut set that counts, and two so
  // small that their cut set's value underflows; every portion split.
  const std::string text =
      R"({"ie_data": {"I": 1.0}, "be_data": {"z0": 0, "one": 1, "E3": 0.001, "t1": 1e-300,
          "t2": 1e-300}, "cutsets": [["I", "z0", "E3"], ["I", "one", "E3"], ["I", "t1", "t2"],
          ["I", "E3"]]})";
  for (const char* limit : {"0", "2", "4"}) {
    SCOPED_TRACE(std::string("limit ") + limit);
    scratch_dir dir;
    write_file(dir / "m.json", text);
    run_result r =
        run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", limit, "--importance"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<strings> rows = parse_csv(read_file(dir / "m.out.importance.csv"));
    ASSERT_EQ(rows.size(), 11u);
    for (std::size_t k = 1; k < rows.size(); ++k) {
      const strings& row = rows[k];
      SCOPED_TRACE(row[0] + " " + row[2]);
      const double birnbaum = std::strtod(row[4].c_str(), nullptr);
      const double fv = std::strtod(row[5].c_str(), nullptr);
      const double raw = std::strtod(row[6].c_str(), nullptr);
      const double rrw = std::strtod(row[7].c_str(), nullptr);
      EXPECT_GE(birnbaum, 0.0);
      EXPECT_GE(fv, 0.0);
      EXPECT_LE(fv, 1.0);
      EXPECT_GE(raw, 1.0);
      EXPECT_GE(rrw, 1.0);
      if (row[2] == "z0" || row[2] == "t1" || row[2] == "t2") {
        EXPECT_EQ(row[5], "0.0");  // dropping them leaves the frequency as it is
        EXPECT_EQ(row[7], "1.0");
      }
      if (row[2] == "one") {
        EXPECT_EQ(row[6], "1.0");
      }
      if (row[2] == "E3") {
        EXPECT_EQ(row[5], "1.0");  // without it nothing is left
        EXPECT_EQ(row[7], "inf");
      }
    }
  }
}

}  // namespace
}  // namespace mcsq::e2e
