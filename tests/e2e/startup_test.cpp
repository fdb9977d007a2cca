#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

const char* const setup_for_data_model =
    "Input file                     : data/model.json\n"
    "Max. number of MCS to form BDD : None\n"
    "MCS split mode                 : None\n"
    "Smart mode probability limit   : None\n"
    "Output file                     : data/model.out\n";

// An input name is given as well, so the run could derive an output name. Help must still win and
// create nothing.
TEST(Startup, HelpPrintsTheNoticeThenTheHelpAndCreatesNothing) {
  scratch_dir dir;
  run_result r = run_mcsq(dir.path(), {"--json_file", "m.json", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(engine_notice_line() + "usage: mcsq [-h] [--json_file JSON_FILE]", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("Event probability limit for use with 'smart' split."), std::string::npos);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Startup, UsageErrorsGoToStandardErrorWithStatusTwo) {
  // These are an unknown option, a stray positional argument and an option without its value. In
  // each the first argument is the one the message has to name.
  for (const strings& args : {strings{"--bogus", "1"}, strings{"stray"}, strings{"--mcs_limit"}}) {
    scratch_dir dir;
    run_result r = run_mcsq(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, engine_notice_line());
    EXPECT_EQ(r.err.rfind("usage: mcsq [-h]", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(args[0]), std::string::npos) << r.err;
    EXPECT_TRUE(dir.entries().empty());
  }
}

TEST(Startup, SetupBlockOnConsoleAndInAFreshResultsFileBeforeTheLimitIsRead) {
  scratch_dir dir;
  fs::create_directory(dir / "data");
  // The comparison with the whole file below fails if any of this old text is kept, for example
  // because the run appends.
  write_file(dir / "data/model.out", "an earlier run's results, much longer than the new ones\n");
  run_result r = run_mcsq(dir.path(), {"--json_file", "data/model.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, engine_notice_line() + "Run setup:\n" + setup_for_data_model);
  // The file has a blank line after the heading that the console does not have.
  EXPECT_EQ(read_file(dir / "data/model.out"), std::string("Run setup:\n\n") + setup_for_data_model);
  // The input does not exist either, but the message has to name the missing option.
  EXPECT_NE(r.err.find("--mcs_limit"), std::string::npos) << r.err;
}

TEST(Startup, ValuesAreShownAsTypedAndBadNumbersStopTheRunAfterTheBlock) {
  struct bad_number {
    strings args;
    const char* named;
  };
  // The second limit has blanks around it and must pass as a number, since the complaint expected
  // there is about "half".
  const bad_number cases[] = {
      {{"--mcs_limit", "ten", "--p_limit", "0.5"}, "ten"},
      {{"--mcs_limit", " 1e2 ", "--p_limit", "half"}, "half"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    strings args = c.args;
    args.insert(args.end(), {"--output_filename", "out.txt", "--quant_switch", "smart"});
    run_result r = run_mcsq(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    // The values come straight from the arguments, so " 1e2 " must appear with its blanks and not
    // as a converted number.
    std::string block = "Input file                     : None\n"
                        "Max. number of MCS to form BDD : " + c.args[1] + "\n"
                        "MCS split mode                 : smart\n"
                        "Smart mode probability limit   : " + c.args[3] + "\n"
                        "Output file                     : out.txt\n";
    EXPECT_EQ(r.out, engine_notice_line() + "Run setup:\n" + block);
    EXPECT_EQ(read_file(dir / "out.txt"), "Run setup:\n\n" + block);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries(), strings{"out.txt"});
  }
}

// With neither an input nor an output name there is nothing to call the results file. This counts
// as a failed run with status 1, not as a usage error.
TEST(Startup, WithoutAnyFileNameTheRunStopsBeforeTheBlock) {
  scratch_dir dir;
  run_result r = run_mcsq(dir.path(), {"--mcs_limit", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, engine_notice_line());
  EXPECT_NE(r.err.find("--output_filename"), std::string::npos);
  EXPECT_TRUE(dir.entries().empty());
}

// The folder data is not created here, so opening data/model.out fails. The block must already be
// on the console by then.
TEST(Startup, AResultsFileThatCannotBeCreatedStopsTheRunAfterTheConsoleBlock) {
  scratch_dir dir;
  run_result r = run_mcsq(dir.path(), {"--json_file", "data/model.json", "--mcs_limit", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Output file                     : data/model.out\n"), std::string::npos);
  EXPECT_NE(r.err.find("data/model.out"), std::string::npos) << r.err;
}

TEST(Startup, NeverOverwritesItsOwnInput) {
  const std::string input = "{\"ie_data\": {}, \"be_data\": {}, \"cutsets\": []}\n";
  struct clash {
    const char* json_file;
    const char* output_filename;
  };
  const clash cases[] = {
      {"m.json", "m.json"},          {"m.json", "./m.json"},
      {"sub/../m.json", "m.json"},   {"m.json", "link.json"},
      {"m.json", "hard.json"},       {"r.out.csv", "r.out"},  // the summary file would clash
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "m.json", input);
    write_file(dir / "r.out.csv", input);
    fs::create_symlink("m.json", dir / "link.json");
    fs::create_hard_link(dir / "m.json", dir / "hard.json");
    SCOPED_TRACE(std::string(c.json_file) + " " + c.output_filename);
    expect_input_never_overwritten(dir, {"--json_file", c.json_file, "--mcs_limit", "1",
                                         "--output_filename", c.output_filename},
                                   c.json_file, {c.output_filename});
  }
}

}  // namespace
}  // namespace mcsq::e2e
