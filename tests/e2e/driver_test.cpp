#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

/// Masks time stamps and the BDD manager's summary line, which is the
/// engine's own wording, so that whole outputs compare as text.
std::string masked(const std::string& text) {
  // Holds the masked form of the time, so it can be found only after mask_timestamps has run.
  const std::string generated = "BDD generated  <time>\n";
  std::string in = mask_timestamps(text);
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = in.find(generated, at)) != std::string::npos;) {
    std::size_t line_end = in.find('\n', found + generated.size());
    // Without a complete line after the heading there is nothing to replace, and the rest is
    // copied unchanged below.
    if (line_end == std::string::npos) break;
    out.append(in, at, found - at);
    out += generated + "<bdd>\n";
    // Resumes after the replaced line, so the search moves forward and a text with several BDDs
    // has each summary line masked.
    at = line_end + 1;
  }
  return out + in.substr(at);
}

std::string bar(int equals, const char* percent) {
  // The bar is 60 characters wide, so equals must lie between 0 and 60: a larger value would wrap
  // around in the cast to size_t. One third done gives 20 signs and "33.3". It ends in a carriage
  // return, so the next bar overwrites it on a terminal.
  return "[" + std::string(static_cast<std::size_t>(equals), '=') +
         std::string(static_cast<std::size_t>(60 - equals), '-') + "] " + percent + "% ...\r";
}

std::string setup(const std::string& input, const std::string& limit, const std::string& mode,
                  const std::string& outname) {
  // The heading is left to the caller, because "Run setup:" is followed by a blank line in the
  // results file but not on the console.
  return "Input file                     : " + input + "\n" +
         "Max. number of MCS to form BDD : " + limit + "\n" +
         "MCS split mode                 : " + mode + "\n" +
         "Smart mode probability limit   : None\n" +
         "Output file                     : " + outname + "\n";
}

// The directory lives as long as this object, so the files can still be read after the run. Both
// readers expect the names derived from m.json, so a run with another output name would not fit
// here.
struct run_in_dir {
  scratch_dir dir;
  run_result result;
  std::string results() const { return masked(read_file(dir / "m.out")); }
  std::string summary() const { return masked(read_file(dir / "m.out.csv")); }
};

/// Runs mcsq on `model` (written to m.json) with the MCS limit `limit`.
void run_model(run_in_dir& run, const std::string& model, const std::string& limit,
               strings extra = {}) {
  // Only the model is written, so files that a test put into the directory beforehand are still
  // there when the run starts.
  write_file(run.dir / "m.json", model);
  strings args{"--json_file", "m.json", "--mcs_limit", limit};
  args.insert(args.end(), extra.begin(), extra.end());
  run.result = run_mcsq(run.dir.path(), args);
}

TEST(Driver, BundledExampleRunsWithItsUncertaintyFile) {
  scratch_dir dir;
  for (const char* file : {"two_ies.json", "two_ies.uncertainty.json"}) {
    fs::copy_file(fs::path(MCSQ_EXAMPLES) / file, dir / file);
  }
  run_result r = run_mcsq(dir.path(), {"--json_file", "two_ies.json", "--mcs_limit", "4",
                                       "--uncertainty", "two_ies.uncertainty.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Uncertainty results written to two_ies.out.uncertainty.csv and "
                       "two_ies.out.uncertainty.svg\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("clipped"), std::string::npos) << r.out;
  const auto rows = parse_csv(read_file(dir / "two_ies.out.uncertainty.csv"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][1], "LOOP");
  EXPECT_EQ(rows[2][1], "SGTR");
  EXPECT_EQ(rows[3][0], "Total");
  EXPECT_EQ(rows[3][2], "0.008224877500000002");
}

TEST(Driver, BundledExampleWithOneIeSplitAcrossTheLimit) {
  scratch_dir dir;
  // The example is copied because the output files are written next to it, in the directory of the
  // run.
  fs::copy_file(fs::path(MCSQ_EXAMPLES) / "two_ies.json", dir / "two_ies.json");
  run_result r = run_mcsq(dir.path(), {"--json_file", "two_ies.json", "--mcs_limit", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Shared by both IEs, since each has two cut sets in the BDD part: the limit of 4 takes the
  // first four of five, and SGTR's last one goes to the MCUB. The line with the count comes twice,
  // before building and before quantifying.
  const std::string loop_bdd =
      "Processing  2  cutsets with BDD\n" + bar(0, "0.0") +
      "BDD generated  <time>\n<bdd>\nProcessing  2  cutsets with BDD\n";
  // SGTR shows how the parts combine: 0.001225 + 0.0001 - 0.001225 × 0.0001 = 0.0013248775, and
  // the MCUB contribution is 0.0001 / 0.0013248775 = 7.5479 %. The grand total is the plain sum
  // over the IEs.
  EXPECT_EQ(masked(r.out),
            engine_notice_line() + "Run setup:\n" +
                setup("two_ies.json", "4", "None", "two_ies.out") +
                "recursion limit  5000\n"
                "Processing LOOP\n<time>\nChecking for non-probability events\n"
                "Processing  LOOP\n" + loop_bdd +
                "LOOP f1 =  0.006900000000000001\n"
                "LOOP f2 =  0.0\n"
                "LOOP MCUB contribution  0.0 %\n"
                "Frequency for :  LOOP = 0.006900000000000001\n"
                "Processing SGTR\n<time>\nChecking for non-probability events\n"
                "Processing  SGTR\n" + loop_bdd +
                "SGTR f1 =  0.0012250000000000002\n"
                "Processing  1  cutsets with MCUB\n"
                "SGTR f2 =  0.00010000000000000009\n"
                "SGTR MCUB contribution  7.547867633045325 %\n"
                "Frequency for :  SGTR = 0.0013248775000000003\n"
                "Total Frequency :  0.008224877500000002\n"
                "\n"
                "Detailed Results Table\n"
                "IE, BDD Frequency, MCUB Frequency, Total Frequency per IE\n"
                "LOOP,6.9000E-03,0.0000E+00,6.9000E-03\n"
                "SGTR,1.2250E-03,1.0000E-04,1.3249E-03\n"
                "<time>\n");
  // The results file leaves out the progress bars, the headings per IE and the final table, and it
  // has the BDD count line once instead of twice.
  EXPECT_EQ(masked(read_file(dir / "two_ies.out")),
            "Run setup:\n\n" + setup("two_ies.json", "4", "None", "two_ies.out") +
                "BDD generated  <time>\n<bdd>\nProcessing  2  cutsets with BDD\n"
                "LOOP f1 =  0.006900000000000001\n"
                "LOOP f2 =  0.0\n"
                "LOOP MCUB contribution  0.0 %\n"
                "Frequency for :  LOOP = 0.006900000000000001\n"
                "BDD generated  <time>\n<bdd>\nProcessing  2  cutsets with BDD\n"
                "SGTR f1 =  0.0012250000000000002\n"
                "Processing  1  cutsets with MCUB\n"
                "SGTR f2 =  0.00010000000000000009\n"
                "SGTR MCUB contribution  7.547867633045325 %\n"
                "Frequency for :  SGTR = 0.0013248775000000003\n");
  // The summary has the time stamp at its top, while the console prints it after the table.
  EXPECT_EQ(masked(read_file(dir / "two_ies.out.csv")),
            "<time>\n"
            "Total Frequency :  0.008224877500000002\n"
            "Detailed Results Table\n"
            "IE, BDD Frequency, MCUB Frequency, Total Frequency per IE\n"
            "LOOP,6.9000E-03,0.0000E+00,6.9000E-03\n"
            "SGTR,1.2250E-03,1.0000E-04,1.3249E-03\n");
  EXPECT_EQ(dir.entries(), (strings{"two_ies.json", "two_ies.out", "two_ies.out.csv"}));
}

TEST(Driver, WithoutIesEveryCutSetBelongsToTheDummyIe) {
  // BDD part A | A.B | A.C = 0.5; MCUB part of D (0.25) and E (0.0) = 0.25.
  run_in_dir run;
  // Frequency 1 is implied for the dummy IE: 1 - (1 - 0.5) × (1 - 0.25) = 0.625, of which the MCUB
  // part is 0.25 / 0.625 = 40 %. Asking for "smart" gives a message and is echoed in the set-up,
  // but the run goes on.
  run_model(run,
            R"({"ie_data": {}, "be_data": {"A": 0.5, "B": 0.1, "C": 0.2, "D": 0.25, "E": 0},
                "cutsets": [["A"], ["A", "B"], ["A", "C"], ["D"], ["E"]]})",
            "3", {"--quant_switch", "smart"});
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(masked(run.result.out),
            engine_notice_line() + "Run setup:\n" + setup("m.json", "3", "smart", "m.out") +
                "recursion limit  5000\n"
                "Smart mode not supported in this version. Continuing with Standard.\n"
                "No IE found. Creating a dummy IE named NO_IE.\n"
                "Processing NO_IE\n<time>\nChecking for non-probability events\n"
                "Processing  NO_IE\nProcessing  3  cutsets with BDD\n" +
                bar(0, "0.0") + bar(20, "33.3") +
                "BDD generated  <time>\n<bdd>\nProcessing  3  cutsets with BDD\n"
                "NO_IE f1 =  0.5\n"
                "Processing  2  cutsets with MCUB\n"
                "NO_IE f2 =  0.25\n"
                "NO_IE MCUB contribution  40.0 %\n"
                "Frequency for :  NO_IE = 0.625\n"
                "Total Frequency :  0.625\n\n"
                "Detailed Results Table\n"
                "IE, BDD Frequency, MCUB Frequency, Total Frequency per IE\n"
                "NO_IE,5.0000E-01,2.5000E-01,6.2500E-01\n<time>\n");
  EXPECT_EQ(run.summary(),
            "<time>\nTotal Frequency :  0.625\nDetailed Results Table\n"
            "IE, BDD Frequency, MCUB Frequency, Total Frequency per IE\n"
            "NO_IE,5.0000E-01,2.5000E-01,6.2500E-01\n");
}

// Only the exact word "smart" gives the message.
TEST(Driver, OtherSplitModesRunSilentlyAsStandard) {
  // "Smart" differs from the recognized word in its capital letter alone, which shows that case
  // matters.
  for (const char* mode : {"Smart", "standard", "anything"}) {
    run_in_dir run;
    run_model(run, R"({"ie_data": {"I": 1}, "be_data": {"A": 0.5}, "cutsets": [["I", "A"]]})",
              "0", {"--quant_switch", mode});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.result.out.find("Smart mode not"), std::string::npos) << mode;
  }
}

TEST(Driver, AnIeWithoutCutSetsNeedsNoReadableFrequencyAndAQuotedRowWhenItsNameWouldBreakIt) {
  run_in_dir run;
  // "n/a" would stop the run if it were read. IDLE has no cut sets, so its frequency is not
  // needed.
  run_model(run,
            R"({"ie_data": {"I": 2, "IDLE, \"spare\"": "n/a"}, "be_data": {"A": 0.5, "B": 0.25},
                "cutsets": [["I", "A"], ["B", "I"]]})",
            "1");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  // There is no contribution line, as the share of a zero total would be a division by zero.
  const std::string idle_block =
      "IDLE, \"spare\" f1 =  0.0\nIDLE, \"spare\" f2 =  0.0\n"
      "Frequency for :  IDLE, \"spare\" = 0.0\n";
  EXPECT_NE(run.result.out.find("Processing IDLE, \"spare\"\n" + idle_block + "Total"),
            std::string::npos)
      << run.result.out;
  // The two parts are combined as probabilities before the frequency is applied: 2 × (1 - 0.5 ×
  // 0.75) = 1.25. Combining the frequencies 1.0 and 0.5 directly would give 1.0.
  EXPECT_EQ(run.results(),
            "Run setup:\n\n" + setup("m.json", "1", "None", "m.out") +
                "BDD generated  <time>\n<bdd>\nProcessing  1  cutsets with BDD\n"
                "I f1 =  1.0\n"
                "Processing  1  cutsets with MCUB\n"
                "I f2 =  0.5\n"
                "I MCUB contribution  40.0 %\n"
                "Frequency for :  I = 1.25\n" + idle_block);
  // The comma and the quotes would split the row, so the name is quoted and its inner quotes are
  // doubled. The results file keeps it as it is.
  EXPECT_EQ(run.summary(),
            "<time>\nTotal Frequency :  1.25\nDetailed Results Table\n"
            "IE, BDD Frequency, MCUB Frequency, Total Frequency per IE\n"
            "I,1.0000E+00,5.0000E-01,1.2500E+00\n"
            "\"IDLE, \"\"spare\"\"\",0.0000E+00,0.0000E+00,0.0000E+00\n");
}

TEST(Driver, LimitZeroQuantifiesEverythingByMcub) {
  run_in_dir run;
  // I's cut sets lie on both sides of J's, so they must be gathered by IE: 0.1 × (1 - 0.5 × 0.8) =
  // 0.06. J's value is 1 - (1 - 0.2) in doubles, hence the digits 0.19999999999999996.
  run_model(run,
            R"({"ie_data": {"I": 0.1, "J": 1}, "be_data": {"A": 0.5, "B": 0.2},
                "cutsets": [["I", "A"], ["J", "B"], ["I", "B"]]})",
            "0");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.result.out.find("cutsets with BDD"), std::string::npos);
  EXPECT_EQ(run.results(),
            "Run setup:\n\n" + setup("m.json", "0", "None", "m.out") +
                "I f1 =  0.0\nProcessing  2  cutsets with MCUB\nI f2 =  0.06\n"
                "I MCUB contribution  100.0 %\nFrequency for :  I = 0.06\n"
                "J f1 =  0.0\nProcessing  1  cutsets with MCUB\nJ f2 =  0.19999999999999996\n"
                "J MCUB contribution  100.0 %\nFrequency for :  J = 0.19999999999999996\n");
}

TEST(Driver, ALimitBeyondTheCutSetsGivesEveryIeAnEmptyMcubPart) {
  run_in_dir run;
  // The limit is taken as a number far beyond an integer's range and echoed as typed. With no cut
  // set left for the MCUB, even UNUSED gets a line with the count 0; in the split runs above, an
  // IE without MCUB cut sets gets none.
  run_model(run,
            R"({"ie_data": {"I": 1, "UNUSED": 1}, "be_data": {"A": 0.5},
                "cutsets": [["I", "A"]]})",
            "1e300");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_EQ(run.results(),
            "Run setup:\n\n" + setup("m.json", "1e300", "None", "m.out") +
                "BDD generated  <time>\n<bdd>\nProcessing  1  cutsets with BDD\n"
                "I f1 =  0.5\nProcessing  0  cutsets with MCUB\nI f2 =  0.0\n"
                "I MCUB contribution  0.0 %\nFrequency for :  I = 0.5\n"
                "UNUSED f1 =  0.0\nProcessing  0  cutsets with MCUB\nUNUSED f2 =  0.0\n"
                "Frequency for :  UNUSED = 0.0\n");
}

TEST(Driver, ANegativeBddValueIsReportedDumpedAndUsed) {
  // With A = 2 on top: q = 2 × 1 + (1 − 2) × q(B) = 2 − 3 = −1.
  run_in_dir run;
  // Both values exceed 1, so both events are listed by the check for non-probability events, yet
  // the run ends with status 0. The frequency is 0.5 × -1 = -0.5, and it goes unclamped into the
  // total and the table.
  run_model(run,
            R"({"ie_data": {"I": 0.5}, "be_data": {"A": 2.0, "B": 3.0},
                "cutsets": [["I", "A"], ["I", "B"]]})",
            "2");
  ASSERT_EQ(run.result.status, 0) << run.result.err;
  EXPECT_NE(run.result.out.find("Checking for non-probability events\n"
                                "A found in  1 of 2 cutsets\n"
                                "B found in  1 of 2 cutsets\n"),
            std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("Processing  2  cutsets with BDD\nA -1.0\nI f1 =  -0.5\n"),
            std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("Total Frequency :  -0.5\n"), std::string::npos);
  EXPECT_NE(run.result.out.find("I,-5.0000E-01,0.0000E+00,-5.0000E-01\n"), std::string::npos);
  // The dump must name both events, not just the top one that the console line shows.
  std::string dump = read_file(run.dir / "negative_value.JSON");
  EXPECT_NE(dump.find("\"A\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"B\""), std::string::npos) << dump;
}

TEST(Driver, AFailureInsideTheLoopKeepsTheBlocksDoneAndNoNewSummary) {
  run_in_dir run;
  write_file(run.dir / "m.out.csv", "an earlier summary\n");
  run_model(run,
            R"({"ie_data": {"I": 1, "J": 1}, "be_data": {"A": 0.5},
                "cutsets": [["I", "A"], ["J", "A"], ["J", "GHOST"]]})",
            "1");
  EXPECT_EQ(run.result.status, 1);
  EXPECT_NE(run.result.err.find("GHOST"), std::string::npos) << run.result.err;
  // The text ends at the count line of J, since the failure comes before f2 is known. I's complete
  // block is kept.
  EXPECT_EQ(run.results(),
            "Run setup:\n\n" + setup("m.json", "1", "None", "m.out") +
                "BDD generated  <time>\n<bdd>\nProcessing  1  cutsets with BDD\n"
                "I f1 =  0.5\nI f2 =  0.0\nI MCUB contribution  0.0 %\n"
                "Frequency for :  I = 0.5\n"
                "J f1 =  0.0\nProcessing  2  cutsets with MCUB\n");
  EXPECT_EQ(read_file(run.dir / "m.out.csv"), "an earlier summary\n");
  // A new summary or a half-written extra file would show up here.
  EXPECT_EQ(run.dir.entries(), (strings{"m.json", "m.out", "m.out.csv"}));
}

}  // namespace
}  // namespace mcsq::e2e
