#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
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

// With an MCS limit of 4 the first four cut sets go to the BDD. LOOP has both
// portions and a tie (0.4 · 0.5 is 0.2 exactly) between a BDD and an MCUB cut
// set, "SG,TR" only an MCUB portion, IDLE no cut set, ZERO a frequency of 0
// and both portions. PUMP-A is renamed by sanitising; "a b" holds a blank and
// "Q begins with a double quote, the two names the events field quotes.
const char* const model_json = R"({
  "ie_data": {"LOOP": 0.1, "SG,TR": 0.02, "IDLE": 5, "ZERO": 0},
  "be_data": {"PUMP-A": 0.1, "DG": 0.05, "OP\"X": 0.5, "VALVE,1": 0.2, "ALWAYS": 1.0,
              "a b": 0.3, "\"Q": 0.4},
  "cutsets": [["LOOP", "PUMP-A", "DG"], ["LOOP", "\"Q", "OP\"X"], ["ZERO", "DG"],
              ["LOOP", "a b", "PUMP-A"], ["SG,TR", "DG", "VALVE,1"], ["LOOP", "VALVE,1"],
              ["SG,TR", "a b"], ["LOOP", "DG", "ALWAYS"], ["ZERO", "a b"]]})";

// Writes the model as m.json into dir and runs there, so the outputs are named m.out and m.out.*;
// the extra options follow the fixed ones.
run_result run_model(const scratch_dir& dir, const strings& extra = {}) {
  write_file(dir / "m.json", model_json);
  strings args{"--json_file", "m.json", "--mcs_limit", "4"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_mcsq(dir.path(), args);
}

/// The text after `prefix` on the console line that begins with it.
std::string printed(const std::string& out, const std::string& prefix) {
  // The leading line break ties the prefix to the start of a line, so a match inside another line
  // does not count; text on the very first line is not found either.
  std::size_t at = out.find("\n" + prefix);
  if (at == std::string::npos) return "<no line " + prefix + ">";
  at += 1 + prefix.size();
  return out.substr(at, out.find('\n', at) - at);
}

// Text that is no number, an empty field included, gives 0, so the tests check for a blank field
// on the text itself.
double number(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// The tolerance scales with want, so a want of 0 demands exactly 0.
void expect_near_relative(double got, double want, const std::string& what) {
  EXPECT_LE(std::fabs(got - want), 1e-12 * std::fabs(want))
      << what << ": " << got << " vs " << want;
}

TEST(ResultsTable, EveryRowHoldsThePrintedFiguresAtFullPrecision) {
  scratch_dir dir;
  run_result r = run_model(dir, {"--results-table"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto records = parse_csv(read_file(dir / "m.out.results.csv"));
  // The header, the four IEs and the Total.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0], (strings{"IE", "IE frequency", "BDD cut sets", "MCUB cut sets",
                                 "BDD frequency", "MCUB frequency", "Frequency", "MCUB share"}));

  // Worked by hand. LOOP's BDD: {PUMP-A, DG} or {a b, PUMP-A} is
  // 0.1 · (0.05 + 0.3 − 0.015) = 0.0335, with {"Q, OP"X} (0.2) 0.2268; its
  // MCUB 1 − 0.8 · 0.95 = 0.24. SG,TR's MCUB: 1 − 0.99 · 0.7 = 0.307.
  struct row {
    const char* ie;
    const char* ie_frequency;
    const char* bdd_cutsets;
    const char* mcub_cutsets;
    double f1, f2;
  };
  // The portions are the IE's frequency times the probabilities above: LOOP has 0.1 · 0.2268 =
  // 0.02268 and 0.1 · 0.24 = 0.024. IDLE has no cut set and its IE frequency is blank although the
  // model gives 5, while ZERO shows its 0.0.
  const row rows[] = {
      {"LOOP", "0.1", "3", "2", 0.02268, 0.024},
      {"SG,TR", "0.02", "0", "2", 0.0, 0.00614},
      {"IDLE", "", "0", "0", 0.0, 0.0},
      {"ZERO", "0.0", "1", "1", 0.0, 0.0},
      {"Total", "", "4", "5", 0.02268, 0.024 + 0.00614},
  };
  // Added up from the parsed fields in row order and compared with the Total without a tolerance:
  // another order of addition could round differently, and a field with fewer digits would miss
  // the sum.
  double f1_sum = 0.0, f2_sum = 0.0;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const row& want = rows[i];
    const strings& got = records[i + 1];
    ASSERT_EQ(got.size(), 8u) << want.ie;
    EXPECT_EQ(got[0], want.ie);
    EXPECT_EQ(got[1], want.ie_frequency) << want.ie;
    EXPECT_EQ(got[2], want.bdd_cutsets) << want.ie;
    EXPECT_EQ(got[3], want.mcub_cutsets) << want.ie;
    const std::string ie = want.ie;
    if (ie != "Total") {
      // The run's own lines, digit for digit.
      EXPECT_EQ(got[4], printed(r.out, ie + " f1 =  ")) << ie;
      EXPECT_EQ(got[5], printed(r.out, ie + " f2 =  ")) << ie;
      EXPECT_EQ(got[6], printed(r.out, "Frequency for :  " + ie + " = ")) << ie;
      f1_sum += number(got[4]);
      f2_sum += number(got[5]);
    } else {
      EXPECT_EQ(number(got[4]), f1_sum);
      EXPECT_EQ(number(got[5]), f2_sum);
      EXPECT_EQ(got[6], printed(r.out, "Total Frequency :  "));
    }
    expect_near_relative(number(got[4]), want.f1, ie + " f1");
    expect_near_relative(number(got[5]), want.f2, ie + " f2");
    const double f2 = number(got[5]), f = number(got[6]);
    // The plain product holds here since no IE with two portions has a frequency above 1: LOOP
    // gives 0.02268 + 0.024 − 0.00054432 = 0.04613568. The Total adds up different IEs, so this
    // join does not apply to it.
    if (ie != "Total") expect_near_relative(f, want.f1 + want.f2 - want.f1 * want.f2, ie + " f");
    // A share of a zero frequency would be 0 / 0, so IDLE and ZERO must leave the field blank.
    if (f == 0.0) {
      EXPECT_EQ(got[7], "") << ie;
    } else {
      EXPECT_EQ(number(got[7]), f2 / f) << ie;
    }
  }
  // A share is a fraction: the console's percentage is 100 times it.
  EXPECT_NEAR(100.0 * number(records[1][7]), number(printed(r.out, "LOOP MCUB contribution  ")),
              1e-12);
}

// The report's rows of every IE, all of them, most frequent first.
struct ranked_row {
  const char* ie;
  double frequency;
  const char* portion;
  strings events;
};
// The IEs follow the model's order and the events their order in the cut set. The first two rows
// both come to 0.02; the BDD one stands second in the model and the MCUB one sixth. ZERO's cut
// sets are listed despite their frequency of 0, and IDLE has no row.
const std::vector<ranked_row> all_ranked = {
    {"LOOP", 0.1 * (0.4 * 0.5), "BDD", {"\"Q", "OP\"X"}},  // ties with the next: file order
    {"LOOP", 0.1 * 0.2, "MCUB", {"VALVE,1"}},
    {"LOOP", 0.1 * (0.05 * 1.0), "MCUB", {"DG", "ALWAYS"}},
    {"LOOP", 0.1 * (0.3 * 0.1), "BDD", {"a b", "PUMP-A"}},
    {"LOOP", 0.1 * (0.1 * 0.05), "BDD", {"PUMP-A", "DG"}},
    {"SG,TR", 0.02 * 0.3, "MCUB", {"a b"}},
    {"SG,TR", 0.02 * (0.05 * 0.2), "MCUB", {"DG", "VALVE,1"}},
    {"ZERO", 0.0, "BDD", {"DG"}},
    {"ZERO", 0.0, "MCUB", {"a b"}},
};

TEST(CutsetReport, EachIEsMostFrequentCutSetsWithTheirSharesInRankOrder) {
  // 1 keeps the top row, 3 cuts LOOP's five rows short, 5 fits them exactly and 50 exceeds every
  // IE's count.
  for (std::size_t n : {1u, 3u, 5u, 50u}) {
    SCOPED_TRACE("N = " + std::to_string(n));
    scratch_dir dir;
    run_result r = run_model(dir, {"--cutset-report", std::to_string(n)});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto records = parse_csv(read_file(dir / "m.out.cutsets.csv"));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], (strings{"IE", "Rank", "Frequency", "Share", "Cumulative share",
                                   "Portion", "Events"}));
    std::vector<ranked_row> want;
    std::map<std::string, std::size_t> rank;
    for (const ranked_row& row : all_ranked) {
      // The count runs per IE: N = 3 keeps three rows of LOOP and two each of SG,TR and ZERO,
      // seven in all.
      if (++rank[row.ie] <= n) want.push_back(row);
    }
    ASSERT_EQ(records.size(), want.size() + 1);
    rank.clear();
    double cumulative = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      const strings& got = records[i + 1];
      ASSERT_EQ(got.size(), 7u) << i;
      const std::string ie = want[i].ie;
      const std::size_t k = ++rank[ie];
      // Restarting at rank 1 is enough because each IE's rows stand together.
      if (k == 1) cumulative = 0.0;
      EXPECT_EQ(got[0], ie);
      EXPECT_EQ(got[1], std::to_string(k)) << ie;
      // The product may be formed in another order than in the table above, so the last bits may
      // differ.
      EXPECT_DOUBLE_EQ(number(got[2]), want[i].frequency) << ie << " " << k;
      EXPECT_EQ(got[5], want[i].portion) << ie << " " << k;
      // The events field reads back as CSV with the blank for separator.
      const auto events = parse_csv(got[6] + "\n", ' ');
      ASSERT_EQ(events.size(), 1u) << got[6];
      EXPECT_EQ(events[0], want[i].events) << got[6];
      const double f = number(printed(r.out, "Frequency for :  " + ie + " = "));
      if (f == 0.0) {
        EXPECT_EQ(got[3], "") << ie;
        EXPECT_EQ(got[4], "") << ie;
      } else {
        const double share = number(got[3]);
        // The share is taken of the IE's joined frequency, not of the sum of its cut sets, so the
        // cumulative share can pass 1: LOOP's five rows add up to 0.0485 against 0.04613568, about
        // 1.051.
        EXPECT_DOUBLE_EQ(share, want[i].frequency / f) << ie << " " << k;
        cumulative += share;
        EXPECT_EQ(number(got[4]), cumulative) << ie << " " << k;
      }
    }
  }
  // The quoting inside the events field, as the file holds it.
  scratch_dir dir;
  ASSERT_EQ(run_model(dir, {"--cutset-report", "1"}).status, 0);
  // Two layers of quoting. Inside the field the name "Q becomes """Q", while OP"X, whose quote is
  // not at the start, stays bare. The CSV then wraps the whole field and doubles each quote in it,
  // which puts seven quotes before the Q.
  EXPECT_NE(read_file(dir / "m.out.cutsets.csv").find(",BDD,\"\"\"\"\"\"\"Q\"\" OP\"\"X\"\n"),
            std::string::npos)
      << read_file(dir / "m.out.cutsets.csv");
}

/// `text` as a JSON string.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

TEST(CutsetReport, EveryEventNameReadsBackExactlyWithTheReadmesRecipe) {
  if (std::system("python3 -c 'import csv, json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no python3 here";
  }
  // Names the events field must quote, or might be tempted to drop, beside
  // names it must leave as they are.
  const strings awkward = {"",      "a b",        "\"Q",      "\"",
                           "\"\"",  "line\nfeed", "car\rret", "crlf\r\n",
                           " lead", "trail ",     "two  in",  "q\"mid",
                           "t\tab", "=SUM(A1)",   "x,y",      "\xc3\xa9t\xc3\xa9"};
  // One cut set of each name alone, one with the name first and P after it,
  // one with P first; the values give every cut set a rank of its own.
  std::string be_data = "{\"P\": 0.5", cutsets = "[", expected = "[";
  double value = 0.9;
  for (const std::string& name : awkward) {
    be_data += ", " + json_string(name) + ": " + std::to_string(value);
    value *= 0.9;
    for (const strings& row : {strings{name}, strings{name, "P"}, strings{"P", name}}) {
      std::string events;
      for (const std::string& e : row) events += (events.empty() ? "" : ", ") + json_string(e);
      cutsets += std::string(cutsets.size() > 1 ? ", " : "") + "[\"I\", " + events + "]";
      expected += std::string(expected.size() > 1 ? ", " : "") + "[" + events + "]";
    }
  }
  scratch_dir dir;
  write_file(dir / "m.json", "{\"ie_data\": {\"I\": 1}, \"be_data\": " + be_data +
                                 "}, \"cutsets\": " + cutsets + "]}");
  write_file(dir / "expected.json", expected + "]");
  run_result r = run_mcsq(
      dir.path(), {"--json_file", "m.json", "--mcs_limit", "20", "--cutset-report", "1000"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The README's lines, the file read as UTF-8 whatever the locale.
  write_file(dir / "read.py",
             "import csv, json, sys\n"
             "rows = list(csv.DictReader(open('m.out.cutsets.csv', newline='', "
             "encoding='utf-8')))\n"
             "got = [next(csv.reader([row['Events']], delimiter=' ')) for row in rows]\n"
             "want = json.load(open('expected.json', encoding='utf-8'))\n"
             "missing = [w for w in want if w not in got]\n"
             "extra = [g for g in got if g not in want]\n"
             "print(json.dumps({'missing': missing, 'extra': extra}))\n"
             "sys.exit(0 if not missing and not extra and len(got) == len(want) else 1)\n");
  const std::string command = "cd '" + dir.path().string() + "' && python3 read.py > read.out 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << read_file(dir / "read.out");
}

TEST(Reports, EachFileAndItsLineComeWithItsOptionAndChangeNothingElse) {
  scratch_dir plain;
  run_result base = run_model(plain);
  ASSERT_EQ(base.status, 0) << base.err;
  struct option_case {
    strings args;
    strings files;
    std::string lines;
  };
  // The last case gives its options in another order than the expected lines: the order of the
  // lines does not follow the command line.
  const option_case cases[] = {
      {{"--results-table"}, {"m.out.results.csv"}, "Results table written to m.out.results.csv\n"},
      {{"--cutset-report", "2"},
       {"m.out.cutsets.csv"},
       "Cut-set report written to m.out.cutsets.csv\n"},
      {{"--cutset-report", "2", "--results-table", "--importance"},
       {"m.out.cutsets.csv", "m.out.importance.csv", "m.out.results.csv"},
       "Importance measures written to m.out.importance.csv\n"
       "Results table written to m.out.results.csv\n"
       "Cut-set report written to m.out.cutsets.csv\n"},
  };
  const std::string out = mask_timestamps(base.out), last = "<time>\n";
  // Keeps the subtraction in the substr below from wrapping around. The report lines belong just
  // before the closing time stamp, so that is cut off and put back after them.
  ASSERT_GE(out.size(), last.size());
  for (const option_case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    scratch_dir with;
    run_result r = run_model(with, c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    strings entries{"m.json", "m.out", "m.out.csv"};
    entries.insert(entries.end(), c.files.begin(), c.files.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(with.entries(), entries);
    EXPECT_EQ(mask_timestamps(r.out), out.substr(0, out.size() - last.size()) + c.lines + last);
    for (const char* file : {"m.out", "m.out.csv"}) {
      EXPECT_EQ(mask_timestamps(read_file(with / file)), mask_timestamps(read_file(plain / file)))
          << file;
    }
  }
}

TEST(Reports, NeitherFileEverOverwritesTheInput) {
  const std::pair<std::string, strings> cases[] = {
      {"m.out.results.csv", {"--results-table"}},
      {"m.out.cutsets.csv", {"--cutset-report", "3"}},
  };
  for (const auto& [name, option] : cases) {
    scratch_dir dir;
    write_file(dir / name, model_json);
    strings args{"--json_file", name, "--mcs_limit", "4", "--output_filename", "m.out"};
    args.insert(args.end(), option.begin(), option.end());
    SCOPED_TRACE(name);
    expect_input_never_overwritten(dir, args, name);
  }
}

/// The console without its progress drawings: each is "[", a bar of "=" and
/// "-", "] ", the percentage with one decimal, "% ...", a status and a
/// carriage return.
std::string without_drawings(const std::string& text) {
  // Returns the position just past a drawing that starts at i, or 0 for none; 0 cannot be a real
  // end, as a drawing is never empty.
  auto drawing_end = [&](std::size_t i) -> std::size_t {
    if (text[i] != '[') return 0;
    std::size_t j = text.find_first_not_of("=-", i + 1);
    if (j == std::string::npos || text.compare(j, 2, "] ") != 0) return 0;
    j += 2;
    // A minus sign before the percentage is accepted too.
    if (j < text.size() && text[j] == '-') ++j;
    const std::size_t point = text.find_first_not_of("0123456789", j);
    if (point == j || point == std::string::npos || point + 1 >= text.size() ||
        text[point] != '.' || !std::isdigit(static_cast<unsigned char>(text[point + 1])) ||
        text.compare(point + 2, 5, "% ...") != 0) {
      return 0;
    }
    // The status starts seven characters after the point: one decimal and the five of "% ..."
    // follow it. If a line feed comes before any carriage return, the text is an ordinary line and
    // is kept.
    const std::size_t end = text.find_first_of("\r\n", point + 7);
    return end != std::string::npos && text[end] == '\r' ? end + 1 : 0;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t end = drawing_end(i)) {
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

TEST(NoProgress, TheConsoleIsTheRunsWithoutItsDrawings) {
  scratch_dir plain, quiet;
  run_result a = run_model(plain);
  run_result b = run_model(quiet, {"--no-progress"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  // Without a drawing in the plain run the comparison below would show nothing about the option.
  ASSERT_NE(a.out.find('\r'), std::string::npos) << "the plain run draws no progress";
  EXPECT_EQ(b.out.find('\r'), std::string::npos) << b.out;
  EXPECT_EQ(mask_timestamps(b.out), mask_timestamps(without_drawings(a.out)));
  EXPECT_EQ(b.err, a.err);
  for (const char* file : {"m.out", "m.out.csv"}) {
    EXPECT_EQ(mask_timestamps(read_file(quiet / file)), mask_timestamps(read_file(plain / file)))
        << file;
  }
}

}  // namespace
}  // namespace mcsq::e2e
