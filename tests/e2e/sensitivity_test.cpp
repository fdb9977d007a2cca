#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

using strings = std::vector<std::string>;

/// A cut-set file kept as tables, so that a test can edit it by hand as an
/// analyst would and write it again.
struct model {
  std::vector<std::pair<std::string, double>> ies, bes;
  std::vector<strings> cutsets;

  double& value(const std::string& name, bool ie) {
    for (auto& [n, v] : ie ? ies : bes) {
      if (n == name) return v;
    }
    throw std::runtime_error("no event " + name);
  }

  std::string json() const {
    auto number = [](double v) {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", v);
      return std::string(text);
    };
    std::string out = "{\"ie_data\": {";
    for (std::size_t i = 0; i < ies.size(); ++i) {
      out += (i ? ", \"" : "\"") + ies[i].first + "\": " + number(ies[i].second);
    }
    out += "}, \"be_data\": {";
    for (std::size_t i = 0; i < bes.size(); ++i) {
      out += (i ? ", \"" : "\"") + bes[i].first + "\": " + number(bes[i].second);
    }
    out += "}, \"cutsets\": [";
    for (std::size_t r = 0; r < cutsets.size(); ++r) {
      out += r ? ", [" : "[";
      for (std::size_t k = 0; k < cutsets[r].size(); ++k) {
        out += (k ? ", \"" : "\"") + cutsets[r][k] + "\"";
      }
      out += "]";
    }
    return out + "]}";
  }
};

/// Two IEs, one of them above 1 (the join of the portions takes its other
/// branch there), a BE whose name the run renames, and 60 random cut sets
/// of one to four BEs.
model plant() {
  model m;
  m.ies = {{"LOOP", 0.1}, {"BIG", 3.5}};
  m.bes = {{"PUMP-A", 0.02}, {"PUMP_B", 0.03}, {"DG_A", 0.05}, {"DG_B", 0.04},
           {"OP", 0.3},      {"V1", 0.01},     {"V2", 0.015},  {"CCF", 0.002},
           {"TANK", 0.001},  {"BUS", 0.004},   {"HX", 0.06},   {"SW", 0.2}};
  std::uint64_t state = 12345;
  auto next = [&](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  std::set<std::set<std::size_t>> seen;
  while (m.cutsets.size() < 60) {
    std::set<std::size_t> events;
    std::size_t order = 1 + next(4);
    while (events.size() < order) events.insert(next(m.bes.size()));
    if (!seen.insert(events).second) continue;
    strings row{m.ies[next(2)].first};
    for (std::size_t e : events) row.push_back(m.bes[e].first);
    m.cutsets.push_back(row);
  }
  return m;
}

/// Every IE's frequency and the total of a whole run, at full precision.
std::map<std::string, double> run_frequencies(const model& m, const std::string& limit,
                                              const strings& extra = {},
                                              run_result* result = nullptr) {
  scratch_dir dir;
  write_file(dir / "m.json", m.json());
  strings args{"--json_file", "m.json", "--mcs_limit", limit, "--results-table", "--no-progress"};
  args.insert(args.end(), extra.begin(), extra.end());
  run_result r = run_mcsq(dir.path(), args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, double> out;
  if (r.status == 0) {
    auto rows = parse_csv(read_file(dir / "m.out.results.csv"));
    for (std::size_t i = 1; i < rows.size(); ++i) out[rows[i][0]] = std::stod(rows[i][6]);
  }
  if (result) *result = r;
  return out;
}

/// A run with the what-if files `files` (name to text) and `args`; returns
/// the CSV it wrote under `csv`, parsed.
struct what_if_run {
  run_result result;
  std::vector<strings> rows;
  std::string text;
  std::vector<std::string> entries;
};

what_if_run run_what_if(const model& m, const std::map<std::string, std::string>& files,
                        const strings& extra, const std::string& csv,
                        const std::string& limit = "1000") {
  scratch_dir dir;
  write_file(dir / "m.json", m.json());
  for (const auto& [name, text] : files) write_file(dir / name, text);
  strings args{"--json_file", "m.json", "--mcs_limit", limit, "--no-progress"};
  args.insert(args.end(), extra.begin(), extra.end());
  what_if_run out;
  out.result = run_mcsq(dir.path(), args);
  out.entries = dir.entries();
  if (out.result.status == 0) {
    out.text = read_file(dir / ("m.out." + csv));
    out.rows = parse_csv(out.text);
  }
  return out;
}

void expect_close(double actual, double expected, double tolerance, const std::string& what) {
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::fabs(expected))
      << what << ": " << actual << " against " << expected;
}

const char* const groups_json = R"("groups": {"PUMPS": ["PUMP-A", "PUMP_B"],
                                              "DIESELS": ["DG_A", "DG_B", "CCF"],
                                              "OPERATOR": ["OP"]})";

/// A case as the sensitivity file gives it and as an analyst edits the file
/// for it: (name, BE?, new value).
struct hand_edit {
  const char* name;
  const char* json;
  std::vector<std::tuple<std::string, bool, double>> edits;
};

TEST(Sensitivity, EveryCaseEqualsARunOfTheFileEditedByHand) {
  const model base = plant();
  const std::vector<hand_edit> cases = {
      {"pumps x3",
       R"({"name": "pumps x3", "scale": {"PUMPS": 3}})",
       {{"PUMP-A", false, 0.02 * 3}, {"PUMP_B", false, 0.03 * 3}}},
      {"operator fails", R"({"name": "operator fails", "set": {"OP": 1}})", {{"OP", false, 1.0}}},
      {"DG perfect",
       R"({"name": "DG perfect", "set": {"DIESELS": 0, "SW": 0.5}})",
       {{"DG_A", false, 0.0}, {"DG_B", false, 0.0}, {"CCF", false, 0.0}, {"SW", false, 0.5}}},
      {"IEs",
       R"({"name": "IEs", "set": {"LOOP": 0.02}, "scale": {"BIG": 0.5, "HX": 1.5}})",
       {{"LOOP", true, 0.02}, {"BIG", true, 3.5 * 0.5}, {"HX", false, 0.06 * 1.5}}},
      {"clipped",
       R"({"name": "clipped", "scale": {"SW": 7, "TANK": 10}})",
       {{"SW", false, 1.0}, {"TANK", false, 0.001 * 10}}},
  };
  std::string file = std::string("{") + groups_json + ", \"cases\": [";
  for (std::size_t c = 0; c < cases.size(); ++c)
    file += (c ? ", " : "") + std::string(cases[c].json);
  file += "]}";

  // All to the BDD, and a limit that leaves cut sets of both IEs to the MCUB.
  for (const char* limit : {"1000", "25"}) {
    SCOPED_TRACE(std::string("limit ") + limit);
    auto run = run_what_if(base, {{"s.json", file}}, {"--sensitivity", "s.json"}, "sensitivity.csv",
                           limit);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.rows.size(), 1 + cases.size() * 3);
    EXPECT_EQ(run.rows[0], (strings{"Case", "IE", "Frequency", "Base frequency", "Ratio"}));
    const auto point = run_frequencies(base, limit);
    for (std::size_t c = 0; c < cases.size(); ++c) {
      model edited = base;
      for (const auto& [name, ie, v] : cases[c].edits) edited.value(name, ie) = v;
      const auto expected = run_frequencies(edited, limit);
      for (std::size_t k = 0; k < 3; ++k) {
        const strings& row = run.rows[1 + 3 * c + k];
        ASSERT_EQ(row.size(), 5u);
        EXPECT_EQ(row[0], cases[c].name);
        const std::string scope = k == 0 ? "LOOP" : k == 1 ? "BIG" : "Total";
        EXPECT_EQ(row[1], scope);
        expect_close(std::stod(row[2]), expected.at(scope), 1e-14, row[0] + " " + scope);
        EXPECT_EQ(std::stod(row[3]), point.at(scope)) << row[0] << " " + scope;
        expect_close(std::stod(row[4]), expected.at(scope) / point.at(scope), 1e-14,
                     row[0] + " ratio " + scope);
      }
      EXPECT_NE(run.result.out.find("Sensitivity case '" + std::string(cases[c].name) +
                                    "': total frequency " + run.rows[3 + 3 * c][2] + ", ratio " +
                                    run.rows[3 + 3 * c][4] + "\n"),
                std::string::npos)
          << run.result.out;
    }
    EXPECT_NE(run.result.out.find("Sensitivity case 'clipped': 1 scaled probabilities above 1, "
                                  "taken as 1: 'SW'\n"),
              std::string::npos)
        << run.result.out;
    EXPECT_NE(run.result.out.find("Sensitivity results written to m.out.sensitivity.csv\n"),
              std::string::npos);
  }
}

/// The frequency of IE `ie` with the first `limit` cut sets of the file in
/// the BDD and the rest by MCUB, joined as the run joins them, and the
/// same with the BEs `zero` at 0: the BDD portion's probability by summing
/// over every assignment of the BEs, in long double. (f, f − f0).
std::pair<long double, long double> exact_frequency(const model& m, const std::string& ie,
                                                    std::size_t limit,
                                                    const std::set<std::string>& zero) {
  const std::size_t n = m.bes.size();
  auto quantify = [&](bool zeroed) {
    std::vector<long double> q(n);
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) {
      index[m.bes[i].first] = i;
      q[i] = zeroed && zero.count(m.bes[i].first) ? 0.0L : m.bes[i].second;
    }
    std::vector<std::vector<std::size_t>> bdd, mcub;
    for (std::size_t r = 0; r < m.cutsets.size(); ++r) {
      if (m.cutsets[r][0] != ie) continue;
      std::vector<std::size_t> row;
      for (std::size_t k = 1; k < m.cutsets[r].size(); ++k) row.push_back(index[m.cutsets[r][k]]);
      (r < limit ? bdd : mcub).push_back(row);
    }
    long double p = 0.0L;
    for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
      bool top = false;
      for (const auto& row : bdd) {
        bool all = true;
        for (std::size_t e : row) all = all && (bits >> e & 1u);
        top = top || all;
      }
      if (!top) continue;
      long double w = 1.0L;
      for (std::size_t i = 0; i < n; ++i) w *= (bits >> i & 1u) ? q[i] : 1.0L - q[i];
      p += w;
    }
    long double kept = 1.0L;
    for (const auto& row : mcub) {
      long double r = 1.0L;
      for (std::size_t e : row) r *= q[e];
      kept *= 1.0L - r;
    }
    long double F = 0.0L;
    for (const auto& [name, v] : m.ies) {
      if (name == ie) F = v;
    }
    long double f1 = F * p, f2 = F * (1.0L - kept);
    return F > 1.0L ? f1 + f2 - f1 * f2 / F : f1 + f2 - f1 * f2;
  };
  long double f = quantify(false);
  return {f, f - quantify(true)};
}

TEST(Sensitivity, GroupMeasuresEqualRunsWithTheMembersAtZeroAndAtOne) {
  const model base = plant();
  const std::map<std::string, strings> groups = {
      {"PUMPS", {"PUMP-A", "PUMP_B"}}, {"DIESELS", {"DG_A", "DG_B", "CCF"}}, {"OPERATOR", {"OP"}}};
  for (const char* limit : {"1000", "25"}) {
    SCOPED_TRACE(std::string("limit ") + limit);
    auto run = run_what_if(base, {{"g.json", std::string("{") + groups_json + "}"}},
                           {"--groups", "g.json"}, "group-importance.csv", limit);
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    ASSERT_EQ(run.rows.size(), 1 + 3 * groups.size());
    EXPECT_EQ(run.rows[0],
              (strings{"Scope", "IE", "Group", "Members", "Fussell-Vesely", "RAW", "RRW",
                       "Frequency with the group failed", "Frequency with the group working"}));
    const auto point = run_frequencies(base, limit);
    std::map<std::string, std::map<std::string, double>> at_zero, at_one;
    for (const auto& [group, members] : groups) {
      model zero = base, one = base;
      for (const auto& e : members) {
        zero.value(e, false) = 0.0;
        one.value(e, false) = 1.0;
      }
      at_zero[group] = run_frequencies(zero, limit);
      at_one[group] = run_frequencies(one, limit);
    }
    for (std::size_t i = 1; i < run.rows.size(); ++i) {
      const strings& row = run.rows[i];
      ASSERT_EQ(row.size(), 9u);
      const std::string scope = row[0] == "Total" ? "Total" : row[1];
      EXPECT_EQ(row[0] == "Total", row[1].empty());
      const std::string& g = row[2];
      ASSERT_EQ(groups.count(g), 1u) << g;
      EXPECT_EQ(row[3], std::to_string(groups.at(g).size()));
      const double f = point.at(scope), f0 = at_zero[g].at(scope), f1 = at_one[g].at(scope);
      const std::string what = scope + " " + g;
      expect_close(std::stod(row[5]), f1 / f, 1e-14, what + " RAW");
      expect_close(std::stod(row[6]), f / f0, 1e-14, what + " RRW");
      expect_close(std::stod(row[7]), f1, 1e-14, what + " failed");
      expect_close(std::stod(row[8]), f0, 1e-14, what + " working");
      // FV = 1 − f0/f from the reruns' figures keeps only the digits that
      // f0 and f do not share, far fewer than 14 for a group that adds
      // little; the group's own share keeps most of them: it is held to
      // the exact figure.
      long double f_exact = 0.0L, share = 0.0L;
      for (const auto& [ie, value] : base.ies) {
        if (scope != "Total" && scope != ie) continue;
        auto [f_ie, share_ie] =
            exact_frequency(base, ie, std::stoul(limit),
                            std::set<std::string>(groups.at(g).begin(), groups.at(g).end()));
        f_exact += f_ie;
        share += share_ie;
      }
      expect_close(std::stod(row[4]), static_cast<double>(share / f_exact), 1e-13, what + " FV");
    }
  }
}

TEST(Sensitivity, AGroupOfOneEventHasThatEventsImportance) {
  const model base = plant();
  scratch_dir dir;
  write_file(dir / "m.json", base.json());
  write_file(dir / "g.json",
             R"({"groups": {"G-OP": ["OP"], "G-PUMP": ["PUMP-A"], "G-SW": ["SW"]}})");
  const std::map<std::string, std::string> member = {
      {"G-OP", "OP"}, {"G-PUMP", "PUMP-A"}, {"G-SW", "SW"}};
  for (const char* limit : {"1000", "25"}) {
    SCOPED_TRACE(std::string("limit ") + limit);
    auto r = run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", limit, "--groups",
                                   "g.json", "--importance", "--no-progress"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "scope/IE/BE" -> FV, RAW, RRW of the importance file.
    std::map<std::string, strings> measures;
    for (const strings& row : parse_csv(read_file(dir / "m.out.importance.csv"))) {
      if (row.size() == 8)
        measures[row[0] + "/" + row[1] + "/" + row[2]] = {row[5], row[6], row[7]};
    }
    auto rows = parse_csv(read_file(dir / "m.out.group-importance.csv"));
    ASSERT_EQ(rows.size(), 1u + 3 * 3);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const strings& row = rows[i];
      const std::string key = row[0] + "/" + row[1] + "/" + member.at(row[2]);
      ASSERT_EQ(measures.count(key), 1u) << key;
      // With cut sets in the MCUB the importance file's FV is the less exact
      // of the two (the group's is held to the exact figure above): there
      // only RAW and RRW are compared.
      for (std::size_t k = limit == std::string("1000") ? 0 : 1; k < 3; ++k) {
        expect_close(std::stod(row[4 + k]), std::stod(measures[key][k]), 1e-13,
                     key + " measure " + std::to_string(k));
      }
    }
  }
}

class pinned_threads {
 public:
  explicit pinned_threads(const char* n) { ::setenv("MCSQ_SAMPLING_THREADS", n, 1); }
  ~pinned_threads() { ::unsetenv("MCSQ_SAMPLING_THREADS"); }
};

TEST(Sensitivity, FilesAreTheSameForEveryThreadCount) {
  const model base = plant();
  // More cases than one batch holds, with a last batch that is not full.
  std::string file = std::string("{") + groups_json + ", \"cases\": [";
  for (int c = 0; c < 45; ++c) {
    file += (c ? ", " : "") + std::string("{\"name\": \"c") + std::to_string(c) +
            "\", \"scale\": {\"DIESELS\": " + std::to_string(1 + c) + ", \"LOOP\": 1." +
            std::to_string(c) + "}}";
  }
  file += "]}";
  const strings args{"--sensitivity", "s.json", "--groups", "s.json"};
  what_if_run first;
  {
    pinned_threads one("1");
    first = run_what_if(base, {{"s.json", file}}, args, "sensitivity.csv", "25");
  }
  ASSERT_EQ(first.result.status, 0) << first.result.err;
  ASSERT_EQ(first.rows.size(), 1u + 45 * 3);
  for (const char* threads : {"3", "16"}) {
    pinned_threads pin(threads);
    auto again = run_what_if(base, {{"s.json", file}}, args, "sensitivity.csv", "25");
    ASSERT_EQ(again.result.status, 0) << again.result.err;
    EXPECT_EQ(again.text, first.text) << threads << " threads";
    EXPECT_EQ(mask_timestamps(again.result.out), mask_timestamps(first.result.out));
  }
}

TEST(Sensitivity, ABadThreadCountStopsTheRunBeforeAnyFileIsMade) {
  const std::string cases = R"({"cases": [{"name": "c", "scale": {"LOOP": 2}}]})";
  for (const strings& option :
       {strings{"--sensitivity", "s.json"}, strings{"--groups", "g.json"}}) {
    pinned_threads zero("0");
    const std::map<std::string, std::string> files{
        {"s.json", cases}, {"g.json", std::string("{") + groups_json + "}"}};
    auto run = run_what_if(plant(), files, option, "sensitivity.csv");
    EXPECT_EQ(run.result.status, 1) << option[0];
    EXPECT_NE(run.result.err.find("MCSQ_SAMPLING_THREADS is '0'"), std::string::npos)
        << run.result.err;
    EXPECT_EQ(run.entries, (strings{"g.json", "m.json", "s.json"}));
  }
}

TEST(Sensitivity, AFaultOfTheFileStopsTheRunBeforeAnyFileIsMade) {
  const model base = plant();
  struct hostile {
    std::string file;
    std::string message;
  };
  const std::string g = std::string("{") + groups_json + ", ";
  const std::vector<hostile> table = {
      {"[1, 2]", "the sensitivity file 's.json' holds an array, not an object"},
      {"{\"cases\": [", "the sensitivity file 's.json' is not valid JSON"},
      {R"({"case": []})", "has the member 'case'; only 'groups' and 'cases' are known"},
      {R"({"cases": []})", "the sensitivity file 's.json' has no case"},
      {R"({"cases": {}})", "has an object for the member 'cases', not an array of cases"},
      {R"({"cases": [{"set": {"OP": 1}}]})", "'s.json', case 1: has no 'name'"},
      {R"({"cases": [{"name": 3, "set": {"OP": 1}}]})", "case 1: 'name' must be a string"},
      {R"({"cases": [{"name": "a", "sett": {"OP": 1}}]})", "case 1: has the member 'sett'"},
      {R"({"cases": [{"name": "a"}]})", "case 'a': changes nothing"},
      {R"({"cases": [{"name": "a", "set": {"OP": 1}}, {"name": "a", "set": {"OP": 0}}]})",
       "names two cases 'a'"},
      {R"({"cases": [{"name": "a", "set": {"NOPE": 0.1}}]})",
       "case 'a': 'set' names 'NOPE', which is neither an event of the cut-set file nor a group"},
      {R"({"cases": [{"name": "a", "set": {"OP": 0.1}, "scale": {"OP": 2}}]})",
       "case 'a': 'OP' is in both 'set' and 'scale'"},
      {R"({"cases": [{"name": "a", "set": {"OP": 0.1, "OP": 0.2}}]})",
       "case 'a': 'set' gives 'OP' twice"},
      {R"({"cases": [{"name": "a", "set": {"OP": "0.5"}}]})",
       "case 'a': 'set' 'OP' must be a number, got a string"},
      {R"({"cases": [{"name": "a", "scale": {"OP": -2}}]})",
       "case 'a': 'scale' 'OP' must not be negative"},
      {R"({"cases": [{"name": "a", "set": {"OP": 1.5}}]})",
       "case 'a': 'set' 'OP' sets the basic event 'OP' to 1.5, which is not a probability"},
      {R"({"cases": [{"name": "a", "scale": {"BIG": 1e308}}]})",
       "case 'a': 'scale' 'BIG' gives the initiating event 'BIG' the frequency inf"},
      {g + R"("cases": [{"name": "a", "set": {"PUMPS": 0.1, "PUMP-A": 0.2}}]})",
       "case 'a': the basic event 'PUMP-A' is changed by both 'PUMPS' and 'PUMP-A'"},
      {R"({"groups": {"G": ["OP", "X"]}, "cases": [{"name": "a", "set": {"G": 0}}]})",
       "group 'G': 'X' is not a basic event of the cut-set file"},
      {R"({"groups": {"G": ["OP", "OP"]}, "cases": [{"name": "a", "set": {"G": 0}}]})",
       "group 'G': lists 'OP' twice"},
      {R"({"groups": {"G": []}, "cases": [{"name": "a", "set": {"G": 0}}]})",
       "group 'G': lists no basic event"},
      {R"({"groups": {"LOOP": ["OP"]}, "cases": [{"name": "a", "set": {"OP": 0}}]})",
       "group 'LOOP': is the name of an event of the cut-set file"},
      {R"({"groups": {"G": "OP"}, "cases": [{"name": "a", "set": {"OP": 0}}]})",
       "group 'G': expected an array of basic-event names, got a string"},
  };
  for (const hostile& h : table) {
    SCOPED_TRACE(h.file);
    auto run =
        run_what_if(base, {{"s.json", h.file}}, {"--sensitivity", "s.json"}, "sensitivity.csv");
    EXPECT_EQ(run.result.status, 1);
    EXPECT_NE(run.result.err.find(h.message), std::string::npos) << run.result.err;
    EXPECT_EQ(run.entries, (strings{"m.json", "s.json"}));
  }
  // The groups file needs its groups; the run's outputs never replace it.
  auto no_groups = run_what_if(base, {{"g.json", R"({"cases": []})"}}, {"--groups", "g.json"},
                               "group-importance.csv");
  EXPECT_EQ(no_groups.result.status, 1);
  EXPECT_NE(no_groups.result.err.find("the groups file 'g.json' has no group"), std::string::npos)
      << no_groups.result.err;
  auto replacing = run_what_if(base, {{"m.out.sensitivity.csv", "{}"}},
                               {"--sensitivity", "m.out.sensitivity.csv"}, "sensitivity.csv");
  EXPECT_EQ(replacing.result.status, 1);
  EXPECT_NE(replacing.result.err.find("would overwrite the sensitivity file"), std::string::npos)
      << replacing.result.err;
  EXPECT_EQ(replacing.entries, (strings{"m.json", "m.out.sensitivity.csv"}));
}

#ifdef MCSQ_FAILING_ALLOCATION
// Every large allocation of a run with many cases and groups fails once, in
// turn. A failure of the cases or the groups leaves the point run whole: its
// results file and summary are those of a run without the options, no file
// of theirs is left, and the run ends with the failure named.
TEST(Sensitivity, AFailureOfMemoryInTheCasesLeavesThePointRunsFilesWhole) {
  const model base = plant();
  scratch_dir plain;
  write_file(plain / "m.json", base.json());
  auto clean =
      run_mcsq(plain.path(), {"--json_file", "m.json", "--mcs_limit", "25", "--no-progress"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  const std::string results = mask_timestamps(read_file(plain / "m.out"));
  const std::string summary = mask_timestamps(read_file(plain / "m.out.csv"));
  // Enough cases and groups that their figures and texts pass 32 KiB.
  std::string file = "{\"groups\": {";
  for (int g = 0; g < 1500; ++g) {
    file += (g ? ", " : "") + std::string("\"G") + std::to_string(g) + "\": [\"" +
            base.bes[g % base.bes.size()].first + "\"]";
  }
  file += "}, \"cases\": [";
  for (int c = 0; c < 3000; ++c) {
    file += (c ? ", " : "") + std::string("{\"name\": \"c") + std::to_string(c) +
            "\", \"scale\": {\"" + base.bes[c % base.bes.size()].first + "\": 0.5}}";
  }
  file += "]}";

  int failures = 0, successes = 0;
  for (int k = 1; k <= 90; ++k) {
    scratch_dir dir;
    write_file(dir / "m.json", base.json());
    write_file(dir / "s.json", file);
    launch how;
    how.env = {"LD_PRELOAD=" MCSQ_FAILING_ALLOCATION,
               "MCSQ_FAIL_LARGE_ALLOCATION=" + std::to_string(k), "MCSQ_SAMPLING_THREADS=1"};
    auto r = run_mcsq_with(dir.path(),
                           {"--json_file", "m.json", "--mcs_limit", "25", "--sensitivity", "s.json",
                            "--groups", "s.json", "--no-progress"},
                           how);
    const std::string at = "allocation " + std::to_string(k) + ": " + r.err;
    if (r.status == 0) {
      ++successes;
      continue;
    }
    EXPECT_EQ(r.status, 1) << at;
    EXPECT_EQ(r.err.rfind("mcsq: error: out of memory while ", 0), 0u) << at;
    const bool cases = r.err.find("the sensitivity cases of") != std::string::npos ||
                       r.err.find("writing the sensitivity results") != std::string::npos;
    const bool groups = r.err.find("the groups of") != std::string::npos ||
                        r.err.find("writing the group importance file") != std::string::npos;
    if (!cases && !groups) continue;
    ++failures;
    EXPECT_NE(r.err.find("; the results file and the summary are complete"), std::string::npos)
        << at;
    // The other analysis' file is written as ever.
    EXPECT_EQ(dir.entries(),
              (strings{"m.json", "m.out", "m.out.csv",
                       cases ? "m.out.group-importance.csv" : "m.out.sensitivity.csv", "s.json"}))
        << at;
    EXPECT_EQ(mask_timestamps(read_file(dir / "m.out")), results) << at;
    EXPECT_EQ(mask_timestamps(read_file(dir / "m.out.csv")), summary) << at;
  }
  EXPECT_GE(failures, 3);
  EXPECT_GT(successes, 0) << "no run got through";
}
#endif

}  // namespace
}  // namespace mcsq::e2e
