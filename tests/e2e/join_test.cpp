#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace mcsq::e2e {
namespace {

/// The frequency of an IE joins its two portions f1 and f2: up to an IE
/// frequency F of 1 as f1 + f2 − f1·f2, above 1 as the union of the portions'
/// events, f1 + f2 − f1·f2 / F. Every expected figure is worked out by hand.
struct join_case {
  const char* what;
  const char* ie_data;  // the IE table's members
  double x, y;          // the cut sets are [IE, X] and [IE, Y]
  const char* limit;
  const char* ie;
  const char* f1;
  const char* f2;
  const char* contribution;  // nullptr: no contribution line
  const char* f;
  const char* row;
};

const join_case cases[] = {
    // F = 10: the plain product would give 10 − 25 = −15.
    {"F above 1, both portions", R"("T": 10)", 0.5, 0.5, "1", "T", "5.0", "5.0",
     "66.66666666666667", "7.5", "T,5.0000E+00,5.0000E+00,7.5000E+00"},
    {"F above 1, MCUB only", R"("T": 10)", 0.5, 0.5, "0", "T", "0.0", "7.5", "100.0", "7.5",
     "T,0.0000E+00,7.5000E+00,7.5000E+00"},
    {"F above 1, BDD only", R"("T": 10)", 0.5, 0.5, "2", "T", "7.5", "0.0", "0.0", "7.5",
     "T,7.5000E+00,0.0000E+00,7.5000E+00"},
    // 0.02 + 0.04 − 0.0008 / 2, the union 2·(0.01 + 0.02 − 0.0002); the plain
    // product would give 0.0592, below the union. The MCUB forms 1 − (1 − 0.02)
    // in doubles, 0.020000000000000018, which the last digits carry.
    {"F = 2, small values", R"("T": 2)", 0.01, 0.02, "1", "T", "0.02", "0.040000000000000036",
     "67.11409395973156", "0.05960000000000004", "T,2.0000E-02,4.0000E-02,5.9600E-02"},
    {"F = 1", R"("T": 1)", 0.5, 0.5, "1", "T", "0.5", "0.5", "66.66666666666667", "0.75",
     "T,5.0000E-01,5.0000E-01,7.5000E-01"},
    // Below 1 the plain product stands: 0.5 − 0.0625, above the union 0.375.
    {"F below 1", R"("T": 0.5)", 0.5, 0.5, "1", "T", "0.25", "0.25", "57.142857142857146",
     "0.4375", "T,2.5000E-01,2.5000E-01,4.3750E-01"},
    {"F = 0", R"("T": 0)", 0.5, 0.5, "1", "T", "0.0", "0.0", nullptr, "0.0",
     "T,0.0000E+00,0.0000E+00,0.0000E+00"},
    {"no IE table: NO_IE at 1", "", 0.5, 0.25, "1", "NO_IE", "0.5", "0.25", "40.0", "0.625",
     "NO_IE,5.0000E-01,2.5000E-01,6.2500E-01"},
};

std::string model_json(const join_case& c) {
  std::string ie = *c.ie_data ? "\"T\"" : "";
  auto cutset = [&](const char* be) {
    return std::string("[") + (ie.empty() ? "" : ie + ", ") + "\"" + be + "\"]";
  };
  char values[96];
  std::snprintf(values, sizeof values, R"("X": %.17g, "Y": %.17g)", c.x, c.y);
  return std::string(R"({"ie_data": {)") + c.ie_data + R"(}, "be_data": {)" + values +
         R"(}, "cutsets": [)" + cutset("X") + ", " + cutset("Y") + "]}";
}

TEST(Join, AnIesFrequencyJoinsItsPortionsByTheUnionAboveAFrequencyOfOne) {
  for (const join_case& c : cases) {
    scratch_dir dir;
    write_file(dir / "m.json", model_json(c));
    run_result r = run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", c.limit});
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    const std::string ie = c.ie;
    std::string lines = ie + " f1 =  " + c.f1 + "\n";
    std::string after_f2 = ie + " f2 =  " + c.f2 + "\n";
    if (c.contribution) after_f2 += ie + " MCUB contribution  " + c.contribution + " %\n";
    after_f2 += "Frequency for :  " + ie + " = " + c.f + "\n";
    EXPECT_NE(r.out.find(lines), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(after_f2), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(std::string("Total Frequency :  ") + c.f + "\n"), std::string::npos)
        << c.what;
    const std::string results = read_file(dir / "m.out");
    EXPECT_NE(results.find(after_f2), std::string::npos) << c.what << "\n" << results;
    const std::string summary = read_file(dir / "m.out.csv");
    EXPECT_NE(summary.find(std::string("\n") + c.row + "\n"), std::string::npos)
        << c.what << "\n" << summary;
  }
}

TEST(Join, TheImportanceMeasuresJoinThePortionsAsTheRunDoes) {
  // F = 10, X and Y at 0.5: with X at 0 the IE's frequency is 5, with X at 1
  // it is 10, against 7.5; the same for Y, at every limit, since the union
  // does not depend on where the list is cut.
  const std::string rows =
      "IE,T,X,0.5,5.0,0.3333333333333333,1.3333333333333333,1.5\n"
      "IE,T,Y,0.5,5.0,0.3333333333333333,1.3333333333333333,1.5\n"
      "Total,,X,0.5,5.0,0.3333333333333333,1.3333333333333333,1.5\n"
      "Total,,Y,0.5,5.0,0.3333333333333333,1.3333333333333333,1.5\n";
  for (const char* limit : {"0", "1", "2"}) {
    scratch_dir dir;
    write_file(dir / "m.json", model_json(cases[0]));
    run_result r =
        run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", limit, "--importance"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Frequency for :  T = 7.5\n"), std::string::npos) << limit;
    EXPECT_EQ(read_file(dir / "m.out.importance.csv"),
              "Scope,IE,BE,Probability,Birnbaum,Fussell-Vesely,RAW,RRW\n" + rows)
        << limit;
  }
}

}  // namespace
}  // namespace mcsq::e2e
