#include "app/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mcsq::app {
namespace {

// Copies the words into strings because argv needs writable characters. The pointers are taken
// only once storage has its final size, since growing it afterwards could move the strings. The
// count leaves out the closing null: {"-h"} gives a count of 2 and an argv of three pointers.
command parse(const std::vector<const char*>& words) {
  std::vector<std::string> storage{"mcsq"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (auto& w : storage) argv.push_back(w.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(storage.size()), argv.data());
}

// The value "abc" for --p_limit must come through as text, so a bad number is not the parser's to
// report for these options.
TEST(CommandLine, ReadsValuesInBothFormsUnderWholeOrLeadingPartNamesUnconverted) {
  // The same five values twice: whole names first, then leading parts such as --m and --q that fit
  // one option alone. Both lists mix "--name value" with "--name=value", and the space in "a
  // b.json" must survive.
  const std::vector<const char*> spellings[] = {
      {"--json_file", "a b.json", "--mcs_limit=1e3", "--quant_switch", "smart", "--p_limit=abc",
       "--output_filename", "out.txt"},
      {"--json=a b.json", "--m", "1e3", "--q", "smart", "--p", "abc", "--out", "out.txt"},
  };
  for (const auto& words : spellings) {
    auto cmd = parse(words);
    const auto& o = std::get<options>(cmd);
    EXPECT_EQ(o.json_file, "a b.json");
    EXPECT_EQ(o.mcs_limit, "1e3");
    EXPECT_EQ(o.quant_switch, "smart");
    EXPECT_EQ(o.p_limit, "abc");
    EXPECT_EQ(o.output_filename, "out.txt");
  }
}

TEST(CommandLine, AbsentOptionsStayAbsentAndTheLastRepeatWins) {
  // The last repeat has an empty value. It replaces "7" and leaves the option present with empty
  // text, which differs from the options below that were never given.
  auto cmd = parse({"--mcs_limit", "5", "--mcs_limit", "7", "--mcs_limit="});
  const auto& o = std::get<options>(cmd);
  EXPECT_EQ(o.mcs_limit, "");
  EXPECT_FALSE(o.json_file.has_value());
  EXPECT_FALSE(o.quant_switch.has_value());
  EXPECT_FALSE(o.p_limit.has_value());
  EXPECT_FALSE(o.output_filename.has_value());
}

TEST(CommandLine, TheImportanceFlagTakesNoValue) {
  EXPECT_FALSE(std::get<options>(parse({"--mcs_limit", "1"})).importance);
  // In the second list --mcs_limit follows the flag directly. If the flag took a value it would
  // swallow that word and leave "1" as a stray argument.
  for (auto words : {std::vector<const char*>{"--importance"}, {"--imp", "--mcs_limit", "1"}}) {
    auto cmd = parse(words);
    ASSERT_TRUE(std::holds_alternative<options>(cmd)) << words[0];
    EXPECT_TRUE(std::get<options>(cmd).importance);
  }
  auto cmd = parse({"--importance=yes"});
  ASSERT_TRUE(std::holds_alternative<usage_error>(cmd));
  EXPECT_NE(std::get<usage_error>(cmd).message.find("--importance=yes"), std::string::npos)
      << std::get<usage_error>(cmd).message;
}

TEST(CommandLine, ReadsTheValuesOfTheReportAndSamplingOptions) {
  auto plain = std::get<options>(parse({"--mcs_limit", "1"}));
  // Zero marks a report that was not asked for. It cannot be confused with a typed value, because
  // an explicit 0 is a usage error.
  EXPECT_EQ(plain.cutset_report_size, 0u);
  EXPECT_FALSE(plain.results_table || plain.no_progress);
  // The seed is 2^64 - 1, the largest 64-bit value; reading it as a signed number or through a
  // double would not keep it.
  auto o = std::get<options>(parse({"--cutset-report", "25", "--results-table", "--no-progress",
                                    "--uncertainty=u.json", "--samples", "300", "--seed",
                                    "18446744073709551615", "--sampling", "latin-hypercube"}));
  EXPECT_EQ(o.cutset_report_size, 25u);
  EXPECT_TRUE(o.results_table && o.no_progress);
  EXPECT_EQ(o.uncertainty, "u.json");
  EXPECT_EQ(o.sample_count, 300u);
  EXPECT_EQ(o.seed_value, UINT64_MAX);
  EXPECT_EQ(o.method, options::sampling_method::latin_hypercube);
  auto defaults = std::get<options>(parse({"--uncertainty", "u.json"}));
  EXPECT_EQ(defaults.sample_count, 10000u);
  EXPECT_EQ(defaults.method, options::sampling_method::monte_carlo);
  // Two separate parses without --seed must agree, so the default seed is fixed and not drawn anew
  // for each run.
  EXPECT_EQ(defaults.seed_value, std::get<options>(parse({"--uncertainty", "v.json"})).seed_value);
}

// The position of the help option does not matter: it wins after an unknown option, before a stray
// word and on either side of --version.
TEST(CommandLine, HelpWinsEvenOverOtherFaults) {
  for (auto words : {std::vector<const char*>{"-h"}, {"--help"}, {"--he"},
                     {"--bogus", "-h"}, {"--json_file", "x", "--help", "extra"},
                     {"--version", "--help"}, {"-h", "--version"}}) {
    EXPECT_TRUE(std::holds_alternative<help_request>(parse(words))) << words.back();
  }
}

// In the last list --mcs_limit lacks its value, which alone would be a usage error, yet the
// version request still wins.
TEST(CommandLine, VersionWinsOverEverythingButHelp) {
  for (auto words : {std::vector<const char*>{"--version"}, {"--v"}, {"--bogus", "--vers"},
                     {"--json_file", "x", "--version", "extra"}, {"--version", "--mcs_limit"}}) {
    EXPECT_TRUE(std::holds_alternative<version_request>(parse(words))) << words.front();
  }
}

TEST(CommandLine, UsageErrorsNameTheOffendingArgument) {
  struct usage_case {
    std::vector<const char*> words;
    const char* named;
  };
  const usage_case cases[] = {
      {{"--bogus", "1"}, "--bogus"},
      {{"--json_file", "m.json", "stray"}, "stray"},
      {{"--mcs_limit"}, "--mcs_limit"},
      {{"-x"}, "-x"},
      {{"--json_file=m.json", "--output"}, "--output"},
      {{"--version=1"}, "argument --version=1: expected no argument"},
      {{"--help=1"}, "argument --help=1: expected no argument"},
      {{"--no-progress=yes"}, "argument --no-progress=yes: expected no argument"},
      {{"--cutset-report", "0"}, "--cutset-report: expected a positive integer, got '0'"},
      {{"--cutset-report=-3"}, "got '-3'"},
      {{"--cutset-report", "1e3"}, "got '1e3'"},
      {{"--cutset-report", "99999999999999999999999"}, "got '99999999999999999999999'"},
      {{"--samples", "10"}, "argument --samples: only with --uncertainty"},
      {{"--seed=1"}, "argument --seed: only with --uncertainty"},
      {{"--sampling", "monte-carlo"}, "argument --sampling: only with --uncertainty"},
      {{"--uncertainty", "u.json", "--samples", "0"}, "--samples: expected a positive integer"},
      {{"--uncertainty", "u.json", "--samples", "4294967296"},
       "argument --samples: expected a positive integer up to 4294967295, got '4294967296'"},
      {{"--uncertainty", "u.json", "--seed", "-1"}, "--seed: expected an integer"},
      {{"--uncertainty", "u.json", "--sampling", "lhs"}, "expected monte-carlo or latin-hypercube"},
  };
  for (const auto& c : cases) {
    auto cmd = parse(c.words);
    ASSERT_TRUE(std::holds_alternative<usage_error>(cmd)) << c.named;
    EXPECT_NE(std::get<usage_error>(cmd).message.find(c.named), std::string::npos)
        << std::get<usage_error>(cmd).message;
  }
}

TEST(CommandLine, HelpListsEveryOptionInOrderWithItsText) {
  std::string help = help_text();
  EXPECT_EQ(help.rfind(usage_summary(), 0), 0u);
  EXPECT_NE(help.find("  -h, --help\n                        show this help message and exit\n"
                      "  --version\n                        show the version and the BDD engine "
                      "in use and exit\n"),
            std::string::npos);
  EXPECT_EQ(usage_summary(),
            "usage: mcsq [-h] [--json_file JSON_FILE] [--mcs_limit MCS_LIMIT] [--quant_switch "
            "QUANT_SWITCH] [--p_limit P_LIMIT] [--output_filename OUTPUT_FILENAME] "
            "[--importance] [--results-table] [--cutset-report N] [--no-progress] "
            "[--uncertainty FILE] [--samples N] [--seed N] [--sampling METHOD] [--sensitivity FILE] "
            "[--groups FILE] [--version]");
  std::size_t at = 0;
  for (const char* text : {"File name to load.",
                           "Maximum number of MCSs to be processed by BDD. Corresponds to /C "
                           "option of ZEPHOR",
                           "Expected values are 'standard' or 'smart'.",
                           "Event probability limit for use with 'smart' split.",
                           "Optional output file name. If not supplied the JSON basename will be "
                           "used",
                           "  --importance\n                        Also write the importance "
                           "measures of the basic events (Birnbaum, Fussell-Vesely, RAW, RRW) to "
                           "OUTNAME.importance.csv.\n"}) {
    std::size_t found = help.find(text, at);
    ASSERT_NE(found, std::string::npos) << text;
    at = found;
  }
}

}  // namespace
}  // namespace mcsq::app
