// Hostile and broken cut-set files, end to end: every one stops the run with
// status 1 and a diagnostic that names what is at fault, leaves the set-up
// block in the results file, no summary of its own (an earlier one stays)
// and no other file; none crashes or hangs. The few that the tool accepts
// give their correct results.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;
using namespace std::string_literals;

// Put in place as m.out.csv before a run that must fail. Finding the same text afterwards proves
// that the failed run neither replaced nor emptied the summary.
const std::string earlier_summary = "an earlier summary\n";

// The limit is echoed as the text given on the command line, so it is passed as a string. The file
// names are fixed, so a run checked against this block must use m.json and m.out.
std::string setup_block(const std::string& limit) {
  return "Run setup:\n\n"
         "Input file                     : m.json\n"
         "Max. number of MCS to form BDD : " +
         limit +
         "\n"
         "MCS split mode                 : None\n"
         "Smart mode probability limit   : None\n"
         "Output file                     : m.out\n";
}

/// A model with one IE `I` (frequency 1) and BEs `A` 0.5 and `B` 0.25 whose
/// members are the given texts.
std::string model(const std::string& ie_data, const std::string& be_data,
                  const std::string& cutsets) {
  // The texts are pasted in unchecked, so a case can break the JSON at a chosen place. The layout
  // also fixes the columns that diagnostics report: with {"I": NaN} as ie_data, the prefix takes
  // 12 characters and {"I":  six more, so NaN starts at column 19. Changing a blank here shifts
  // those numbers.
  return R"({"ie_data": )" + ie_data + R"(, "be_data": )" + be_data + R"(, "cutsets": )" + cutsets +
         "}";
}
// For cases where the cut sets are what matters: the event data is valid, so it cannot be the
// cause of an error.
std::string with_cutsets(const std::string& cutsets) {
  return model(R"({"I": 1})", R"({"A": 0.5, "B": 0.25})", cutsets);
}

// The brackets balance, as in [[]] for depth 2, so the depth itself is the sole thing to object
// to.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// One failing run: how to make the input, which limit to use and what must be seen afterwards. The
// defaults suit a fault that is found while the file is read.
struct bad_input {
  const char* what;
  // Gets the path of m.json and may leave it missing or create something other than a regular file
  // there, which a plain content string could not express.
  std::function<void(const fs::path& input)> make;
  strings named;  // parts of the diagnostic
  // Decides which part meets the fault. With "1" the first cut set goes to the BDD and the second
  // to the MCUB, with "0" they all go to the MCUB, and "10" is enough to send these small models
  // wholly to the BDD.
  const char* limit = "10";
  // False for faults that show up only when an IE is quantified, such as an unknown event or an
  // unreadable value. By then the results file may hold more than the set-up block, so just its
  // beginning is compared.
  bool before_loop = true;  // the results file holds only the set-up block
};

std::function<void(const fs::path&)> text(std::string content) {
  // The content is captured by value because the function is called long after the argument of
  // text() is gone.
  return [content](const fs::path& input) { write_file(input, content); };
}

/// `made`: the entries of the directory before the run.
void check_failed_run(const bad_input& c, const scratch_dir& dir, strings made,
                      const run_result& r) {
  // A status of -1 stands for a run that did not end in time. The remaining checks would say
  // nothing useful then, so this one returns at once.
  ASSERT_NE(r.status, -1) << "the run hung";
  EXPECT_EQ(r.status, 1) << r.err;
  // Searching backwards from position 0 can match at the very start only, which makes this a
  // prefix test.
  EXPECT_EQ(r.err.rfind("mcsq: error: ", 0), 0u) << r.err;
  // The first line break must be the last character, so the diagnostic is exactly one line. Empty
  // output would pass here, since npos equals 0 - 1 in size_t, but the prefix check above catches
  // it.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  for (const auto& part : c.named) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  std::string results = read_file(dir / "m.out");
  if (c.before_loop) {
    EXPECT_EQ(results, setup_block(c.limit));
  } else {
    EXPECT_EQ(results.rfind(setup_block(c.limit), 0), 0u) << results;
  }
  EXPECT_EQ(read_file(dir / "m.out.csv"), earlier_summary);
  // The results file is the one entry that a failed run may add. The list is sorted again because
  // entries() is compared in name order, and the exact comparison then catches stray files as well
  // as lost ones.
  made.push_back("m.out");
  std::sort(made.begin(), made.end());
  EXPECT_EQ(dir.entries(), made);
}

TEST(BadInput, EveryBrokenFileStopsTheRunNamingWhatIsWrong) {
  const std::string good_members =
      R"("ie_data": {"I": 1}, "be_data": {"A": 0.5}, "cutsets": [["I", "A"]])";
  const std::vector<bad_input> cases = {
      // The file itself.
      {"missing file", [](const fs::path&) {}, {"'m.json'", "No such file"}},
      {"a directory",
       [](const fs::path& p) { fs::create_directory(p); },
       {"'m.json'", "directory"}},
      {"a file that cannot be read (every read fails)",
       [](const fs::path& p) { fs::create_symlink("/proc/self/mem", p); },
       {"'m.json'", "Input/output error"}},
      {"a FIFO that nobody writes to",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       {"'m.json'", "not valid JSON"}},
      // The JSON text.
      {"empty file", text(""), {"'m.json'", "not valid JSON"}},
      {"only blanks", text(" \n\t\r\n  "), {"'m.json'", "not valid JSON"}},
      {"cut short", text("{" + good_members.substr(0, 60)), {"'m.json'", "end of the file"}},
      {"invalid UTF-8 in a name",
       text(model(R"({"I": 1})", "{\"A\xc3\x28\": 0.5}", "[]")),
       {"'m.json'", "UTF-8", "line 1, column 37"}},
      {"NUL byte inside a name",
       text(model(R"({"I": 1})", "{\"A\0\": 0.5}"s, "[]")),
       {"'m.json'", "not valid JSON", "line 1, column 37"}},
      {"NUL byte between members",
       text("{\"ie_data\": {},\0" + good_members.substr(15) + "}"),
       {"'m.json'", "not valid JSON", "line 1, column 16"}},
      {"a second document after the first",
       text("{" + good_members + "} {}"),
       {"'m.json'", "not valid JSON", "line 1, column 71"}},
      {"top-level array", text("[" + with_cutsets("[]") + "]"), {"'m.json'", "JSON array"}},
      {"word NaN as a value",
       text(model(R"({"I": NaN})", "{}", "[]")),
       {"'m.json'", "not valid JSON", "column 19"}},
      {"word Infinity as a value",
       text(model(R"({"I": 1})", R"({"A": Infinity})", "[]")),
       {"'m.json'", "not valid JSON", "column 40"}},
      {"word -Infinity as a value",
       text(model(R"({"I": 1})", R"({"A": -Infinity})", "[]")),
       {"'m.json'", "not valid JSON", "column 40"}},
      {"nesting 100000 deep in a cut set",
       text(model("{}", "{}", nested(100000))),
       {"'m.json'", "too deep"}},
      {"nesting 100000 deep in a member the tool ignores",
       text(R"({"notes": )" + nested(100000) + ", " + good_members + "}"),
       {"'m.json'", "too deep"}},
      // The members.
      {"no ie_data", text(R"({"be_data": {}, "cutsets": []})"), {"'m.json'", "'ie_data'"}},
      {"no be_data", text(R"({"ie_data": {}, "cutsets": []})"), {"'m.json'", "'be_data'"}},
      {"no cutsets", text(R"({"ie_data": {}, "be_data": {}})"), {"'m.json'", "'cutsets'"}},
      {"ie_data an array", text(model("[]", "{}", "[]")), {"'m.json'", "'ie_data'", "array"}},
      {"be_data a string", text(model("{}", R"("A")", "[]")), {"'m.json'", "'be_data'", "string"}},
      {"cutsets an object", text(model("{}", "{}", "{}")), {"'m.json'", "'cutsets'", "object"}},
      {"cutsets null", text(model("{}", "{}", "null")), {"'m.json'", "'cutsets'", "null"}},
      {"a member given twice",
       text(R"({"cutsets": [["I", "A"]], )" + good_members + "}"),
       {"'m.json'", "'cutsets' twice"}},
      {"an event given twice",
       text(model(R"({"I": 1})", R"({"A": 0.5, "A": 0.1})", "[]")),
       {"'m.json'", "'A'", "twice", "'be_data'"}},
      // The cut sets.
      {"a cut set that is a string",
       text(with_cutsets(R"([["I", "A"], "I A"])")),
       {"'m.json'", "cut set 2 ", "string"}},
      {"a cut set that is an object",
       text(with_cutsets(R"([{"I": "A"}])")),
       {"'m.json'", "cut set 1 ", "object"}},
      {"an event that is a number",
       text(with_cutsets(R"([["I", "A"], ["I", 7]])")),
       {"'m.json'", "cut set 2 ", "element 2", "number"}},
      {"an event that is an array",
       text(with_cutsets(R"([["I", ["A"]]])")),
       {"'m.json'", "cut set 1 ", "element 2", "array"}},
      {"an empty cut set in the BDD part",
       text(with_cutsets(R"([["I", "A"], []])")),
       {"cut set 2 ", "no initiating event"}},
      {"an empty cut set in the MCUB part",
       text(with_cutsets(R"([["I", "A"], []])")),
       {"cut set 2 ", "no initiating event"},
       "1"},
      {"a cut set without its IE",
       text(with_cutsets(R"([["I", "A"], ["A", "B"], ["I"]])")),
       {"cut set 2 ", "no initiating event"},
       "1"},
      {"only the IE in a BDD cut set (nothing to build)",
       text(with_cutsets(R"([["I"]])")),
       {"'I'", "no basic event"},
       "10",
       false},
      {"an empty cut set of a model without IEs, in the BDD part",
       text(model("{}", R"({"A": 0.5})", R"([["A"], []])")),
       {"'NO_IE'", "no basic event"},
       "10",
       false},
      {"an unknown event in the BDD part",
       text(with_cutsets(R"([["I", "A", "GHOST"]])")),
       {"'GHOST'"},
       "10",
       false},
      {"an unknown event in the MCUB part",
       text(with_cutsets(R"([["I", "A"], ["GHOST", "I"]])")),
       {"'GHOST'"},
       "1",
       false},
      {"a BE named NO_IE without IEs",
       text(model("{}", R"({"A": 0.1, "NO_IE": 0.2})", R"([["A", "NO_IE"]])")),
       {"'NO_IE'", "BE"}},
      // The values.
      {"a BE value that is a bad string",
       text(model(R"({"I": 1})", R"({"A": "half"})", R"([["I", "A"]])")),
       {"'A'", "\"half\""},
       "10",
       false},
      {"an IE frequency that is a bad string",
       text(model(R"({"I": "often"})", R"({"A": 0.5})", R"([["I", "A"]])")),
       {"'I'", "\"often\""},
       "0",
       false},
      {"a BE value that is a boolean",
       text(model(R"({"I": 1})", R"({"A": true})", R"([["I", "A"]])")),
       {"'A'", "boolean"},
       "0",
       false},
      {"an IE frequency that is null",
       text(model(R"({"I": null})", R"({"A": 0.5})", R"([["I", "A"]])")),
       {"'I'", "null"},
       "10",
       false},
      {"a BE value that is an object",
       text(model(R"({"I": 1})", R"({"A": {"p": 0.5}})", R"([["I", "A"]])")),
       {"'A'", "object"},
       "10",
       false},
      {"a value beyond the range of a double",
       text(model(R"({"I": 1})", R"({"A": 1e999})", R"([["I", "A"]])")),
       {"'m.json'", "1e999", "'A'", "range"}},
      // A text that holds a number is read as that number, but never as one
      // beyond the doubles: however it is written, it is refused at load like
      // the number 1e999, also for an IE that no cut set names.
      {"a BE value \"1e999\"",
       text(model(R"({"I": 1})", R"({"A": "1e999"})", R"([["I", "A"]])")),
       {"'m.json'", "\"1e999\"", "'A'", "'be_data'", "not a finite number"}},
      {"a BE value \"-inf\"",
       text(model(R"({"I": 1})", R"({"A": "-inf"})", R"([["I", "A"]])")),
       {"'m.json'", "\"-inf\"", "'A'", "not a finite number"}},
      {"an IE frequency \"Infinity\"",
       text(model(R"({"I": "Infinity"})", R"({"A": 0.5})", R"([["I", "A"]])")),
       {"'m.json'", "\"Infinity\"", "'I'", "'ie_data'", "not a finite number"}},
      {"an IE frequency \" NaN \" of an IE without cut sets",
       text(model(R"({"I": 1, "J": " NaN "})", R"({"A": 0.5})", R"([["I", "A"]])")),
       {"'m.json'", "\" NaN \"", "'J'", "not a finite number"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    c.make(dir / "m.json");
    write_file(dir / "m.out.csv", earlier_summary);
    strings made = dir.entries();
    launch how;
    how.timeout_seconds = 60;
    run_result r = run_mcsq_with(
        dir.path(), {"--json_file", "m.json", "--mcs_limit", c.limit, "--output_filename", "m.out"},
        how);
    check_failed_run(c, dir, made, r);
  }
}

TEST(BadInput, AFileWithoutReadPermissionIsNamedWithTheReason) {
  // The superuser can read a file whatever its mode bits say, so the run would succeed and the
  // expected error would not appear.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  scratch_dir dir;
  write_file(dir / "m.json", with_cutsets(R"([["I", "A"]])"));
  // Must follow the writing of the file, which needs the permission taken away here.
  fs::permissions(dir / "m.json", fs::perms::none);
  write_file(dir / "m.out.csv", earlier_summary);
  strings made = dir.entries();
  run_result r = run_mcsq(
      dir.path(), {"--json_file", "m.json", "--mcs_limit", "10", "--output_filename", "m.out"});
  // No make function is needed because the input already exists and check_failed_run does not call
  // it. The default limit "10" matches the argument of the run above.
  check_failed_run({"no read permission", nullptr, {"'m.json'", "Permission denied"}}, dir, made,
                   r);
}

/// Inputs at the edge that the tool takes: the run ends normally with the
/// summary row that the model's numbers give.
TEST(BadInput, WhatLooksOddButIsValidGivesTheRightResult) {
  struct accepted {
    const char* what;
    std::string content;
    const char* limit;
    const char* row;
  };
  std::string many_bes = "{";
  std::string long_cutset = "[[\"I\"";
  for (int i = 0; i < 1000000; ++i) {
    std::string name = "E" + std::to_string(i);
    many_bes += "\"" + name + "\": " + (i == 777 ? "0.5" : "1") + ", ";
    long_cutset += ", \"" + name + "\"";
  }
  many_bes += "\"A\": 0.5}";
  long_cutset += "]]";
  std::string repeated = "[[\"I\"";
  for (int i = 0; i < 1000000; ++i) repeated += ", \"A\"";
  repeated += "]]";

  const accepted cases[] = {
      {"a byte-order mark before the document", "\xEF\xBB\xBF" + with_cutsets(R"([["I", "A"]])"),
       "10", "I,5.0000E-01,0.0000E+00,5.0000E-01"},
      {"values written as strings that hold numbers",
       model(R"({"I": " 2.0 "})", R"({"A": "0.5", "B": "2.5e-1"})", R"([["I", "A", "B"]])"), "10",
       "I,2.5000E-01,0.0000E+00,2.5000E-01"},
      // The portions' product, 1e318, is beyond the doubles; the union is not.
      {"an IE frequency of 1e160",
       model(R"({"I": 1e160})", R"({"A": 0.1, "B": 0.1})", R"([["I", "A"], ["I", "B"]])"), "1",
       "I,1.0000E+159,1.0000E+159,1.9000E+159"},
      {"only the IE in an MCUB cut set (the IE alone leads to the top event)",
       with_cutsets(R"([["I", "A"], ["I"]])"), "1", "I,5.0000E-01,1.0000E+00,1.0000E+00"},
      {"10^6 events in one cut set, to the MCUB", model(R"({"I": 1})", many_bes, long_cutset), "0",
       "I,0.0000E+00,5.0000E-01,5.0000E-01"},
      {"10^6 events in one cut set, to the BDD (one event repeated)", with_cutsets(repeated), "10",
       "I,5.0000E-01,0.0000E+00,5.0000E-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir / "m.json", c.content);
    run_result r = run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", c.limit});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(read_file(dir / "m.out.csv").find(std::string("\n") + c.row + "\n"),
              std::string::npos)
        << read_file(dir / "m.out.csv");
  }
}

/// The join of the portions in every sample is the point run's: with point
/// values alone each sample is the union 1.9e159, never the -inf of a
/// product beyond the doubles.
TEST(BadInput, AnIeFrequencyOf1e160GivesTheUnionInEverySample) {
  scratch_dir dir;
  write_file(dir / "m.json",
             model(R"({"I": 1e160})", R"({"A": 0.1, "B": 0.1})", R"([["I", "A"], ["I", "B"]])"));
  write_file(dir / "u.json", R"({"be": {"A": {"point": {"value": 0.1}}}})");
  run_result r = run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", "1", "--uncertainty",
                                       "u.json", "--samples", "16", "--no-progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = parse_csv(read_file(dir / "m.out.uncertainty.csv"));
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i : {1u, 2u}) {
    ASSERT_EQ(rows[i].size(), 8u);
    EXPECT_EQ(rows[i][2], "1.9e+159");        // the point estimate
    for (std::size_t k : {3u, 5u, 6u, 7u}) {  // the mean and the percentiles
      const double v = std::strtod(rows[i][k].c_str(), nullptr);
      EXPECT_NEAR(v / 1.9e159, 1.0, 1e-15) << rows[i][k];
    }
  }
}

}  // namespace
}  // namespace mcsq::e2e
