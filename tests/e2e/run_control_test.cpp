// Run control under faults of its surroundings: a console that cannot be
// written, closed standard descriptors, signals during the IE loop, a small
// machine stack, names the folder cannot hold, and a negative-value dump that
// must never destroy a file of the run.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

// I's only cut set gives the union A = 0.5. J's {A, B} contains its other set {B}, so J's union is
// just B = 0.25.
const std::string two_ies_model =
    R"({"ie_data": {"I": 1, "J": 0.5}, "be_data": {"A": 0.5, "B": 0.25},
        "cutsets": [["I", "A"], ["J", "A", "B"], ["J", "B"]]})";

// The limit is passed on as text, so a test can hand over a spelling such as "1e9" unchanged.
strings run_args(const std::string& limit = "2") {
  return {"--json_file", "m.json", "--mcs_limit", limit};
}

// The directory must still hold only the input afterwards, so a run that creates m.out before it
// has tried the console fails here.
TEST(RunControl, AConsoleThatCannotBeWrittenFailsTheRunBeforeAnyFile) {
  struct console_case {
    const char* what;
    launch how;
    strings args;
    const char* reason;
  };
  // Writes to /dev/full fail with ENOSPC, while a write to the closed descriptor 1 fails with
  // EBADF. The expected reasons are the system's texts for these two errors.
  const console_case cases[] = {
      {"run on a full device", {"/dev/full", {}}, run_args(), "No space left on device"},
      {"help on a full device", {"/dev/full", {}}, {"--help"}, "No space left on device"},
      {"run with standard output closed", {"", {1}}, run_args(), "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir / "m.json", two_ies_model);
    run_result r = run_mcsq_with(dir.path(), c.args, c.how);
    EXPECT_EQ(r.status, 1);
    // The whole of standard error is compared, so a second message or a missing line end fails the
    // test too.
    EXPECT_EQ(r.err,
              std::string("mcsq: error: cannot write to the standard output: ") + c.reason + "\n");
    EXPECT_EQ(dir.entries(), strings{"m.json"});
  }
}

// POSIX open returns the lowest free descriptor. With 2 closed, the results file could become
// descriptor 2 and collect whatever is written to standard error. Descriptor 1 stays open because
// the test reads the console text.
TEST(RunControl, ClosedStandardDescriptorsNeverReceiveAFileOfTheRun) {
  const std::vector<int> closed_sets[] = {{0}, {2}, {0, 2}};
  for (const auto& closed : closed_sets) {
    SCOPED_TRACE(closed.size() == 2 ? "0 and 2" : std::to_string(closed[0]));
    // A run that ends well, and one that fails in the loop: its diagnostic
    // must not land in the results file.
    for (const char* model : {two_ies_model.c_str(),
                              R"({"ie_data": {"I": 1}, "be_data": {}, "cutsets": [["I", "X"]]})"}) {
      scratch_dir dir;
      write_file(dir / "m.json", model);
      launch how;
      how.closed = closed;
      run_result r = run_mcsq_with(dir.path(), run_args(), how);
      // This compares pointers, not text. It works because the loop's first element is this same
      // c_str() and the constant string does not change in between.
      bool good = model == two_ies_model.c_str();
      EXPECT_EQ(r.status, good ? 0 : 1) << r.err;
      // The failing model names X, which its table lacks. Its run must have got as far as
      // announcing I, which shows that it failed inside the loop and not while starting up.
      EXPECT_NE(r.out.find(good ? "Total Frequency :  " : "Processing I\n"), std::string::npos);
      std::string results = read_file(dir / "m.out");
      // Searching backwards from position 0 can match only at the start, so nothing may stand
      // before the setup block.
      EXPECT_EQ(results.rfind("Run setup:\n\nInput file", 0), 0u) << results;
      // Diagnostics begin with "mcsq: error:", so the program's name in this file would mean that
      // standard error had ended up in it. "Total" does the same for the console's closing lines.
      EXPECT_EQ(results.find("mcsq"), std::string::npos) << results;
      EXPECT_EQ(results.find("Total"), std::string::npos) << results;
    }
  }
}

TEST(RunControl, ASignalDuringTheLoopKeepsTheFinishedBlocksAndLeavesNoSummary) {
  const std::string model = long_model("A");
  const std::pair<int, const char*> signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
  for (auto [sig, name] : signals) {
    SCOPED_TRACE(name);
    scratch_dir dir;
    write_file(dir / "m.json", model);
    write_file(dir / "m.out.csv", "an earlier summary\n");
    process run(dir.path(), run_args("1e9"));
    // This is the last line of A's block. Once it can be read in m.out, the signal sent next falls
    // after the first finished block.
    const std::string first_block_end = "Frequency for :  A = 0.0001\n";
    ASSERT_TRUE(wait_for_text(dir / "m.out", first_block_end, 60));
    // The single cut set goes to the BDD and none is left for the MCUB, so the frequency is 0.0001
    // + 0.0 = 0.0001.
    const std::string first_block_tail =
        "Processing  1  cutsets with BDD\nA f1 =  0.0001\nProcessing  0  cutsets with MCUB\n"
        "A f2 =  0.0\nA MCUB contribution  0.0 %\n" +
        first_block_end;
    run.send(sig);
    run_result r = run.wait();
    // The status follows the shell's convention: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143.
    EXPECT_EQ(r.status, 128 + sig);
    EXPECT_EQ(r.err,
              std::string("mcsq: error: the run was stopped by ") + name + " before it was done\n");
    std::string results = read_file(dir / "m.out");
    // Without this check a shorter file would make the unsigned subtraction below wrap round, and
    // substr would throw instead of reporting a failure.
    ASSERT_GE(results.size(), first_block_tail.size());
    // The file must end exactly with A's block, so no part of a later block may follow it.
    EXPECT_EQ(results.substr(results.size() - first_block_tail.size()), first_block_tail);
    // The summary of the earlier run has to survive a stopped run, and the listing below allows no
    // temporary file beside it.
    EXPECT_EQ(read_file(dir / "m.out.csv"), "an earlier summary\n");
    EXPECT_EQ(dir.entries(), (strings{"m.json", "m.out", "m.out.csv"}));
  }
}

TEST(RunControl, ASignalOnceTheLastFileIsInPlaceSaysTheFilesAreComplete) {
  // 3000 BEs drawn above 1 each get a console line after the files are in
  // place, far more than a pipe holds: the run's console is a FIFO that the
  // test opens and never reads, so the run waits there with every file done.
  std::string bes = "\"A\": 0.5", cutsets = "[\"I\", \"A\"]", described;
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "\"BASIC_EVENT_WITH_A_NAME_OF_SOME_LENGTH_" + std::to_string(i) + "\"";
    bes += ", " + name + ": 0.5";
    cutsets += ", [\"I\", " + name + "]";
    described += std::string(i ? ", " : "") + name + ": {\"uniform\": {\"low\": 2, \"high\": 3}}";
  }
  scratch_dir dir;
  write_file(dir / "m.json",
             R"({"ie_data": {"I": 1}, "be_data": {)" + bes + "}, \"cutsets\": [" + cutsets + "]}");
  write_file(dir / "u.json", "{\"be\": {" + described + "}}");
  write_file(dir / "m.out.csv", "an earlier summary\n");
  ASSERT_EQ(::mkfifo((dir / "console").c_str(), 0600), 0);
  const int reader = ::open((dir / "console").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  launch how;
  how.stdout_to = (dir / "console").string();
  process run(dir.path(),
              {"--json_file", "m.json", "--mcs_limit", "0", "--uncertainty", "u.json", "--samples",
               "4", "--no-progress"},
              how);
  // The picture is the last file renamed into place.
  ASSERT_TRUE(wait_for_text(dir / "m.out.uncertainty.svg", "</svg>", 60));
  EXPECT_NE(read_file(dir / "m.out.csv"), "an earlier summary\n");
  run.send(SIGTERM);
  run_result r = run.wait();
  ::close(reader);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, "mcsq: the run was stopped by SIGTERM after its files were complete\n");
  EXPECT_NE(read_file(dir / "m.out.csv").find("Total Frequency :  1.0\n"), std::string::npos);
  EXPECT_NE(read_file(dir / "m.out.uncertainty.csv").find("\nTotal,"), std::string::npos);
  EXPECT_EQ(dir.entries(), (strings{"console", "m.json", "m.out", "m.out.csv",
                                    "m.out.uncertainty.csv", "m.out.uncertainty.svg", "u.json"}));
}

// 256 KiB shared among 4,000 levels is about 65 bytes a level, too little for a recursive call's
// frame.
TEST(RunControl, ALongCutSetBuildsOnASmallMachineStack) {
  // 4,000 events in one cut set: both engines recurse once per level, which
  // overflows a 256 KiB stack; the evaluation stays within its allowance.
  std::string bes = "\"E0\": 0.5", cutset = "[\"I\", \"E0\"";
  // E0 is already in both strings, so E1 to E3999 bring the count to 4,000. Their probability of 1
  // leaves the product at E0's 0.5, which makes the expected frequency 1 * 0.5 = 0.5.
  for (int i = 1; i < 4000; ++i) {
    bes += ", \"E" + std::to_string(i) + "\": 1";
    cutset += ", \"E" + std::to_string(i) + "\"";
  }
  scratch_dir dir;
  write_file(dir / "m.json",
             R"({"ie_data": {"I": 1}, "be_data": {)" + bes + "}, \"cutsets\": [" + cutset + "]]}");
  launch how;
  how.stack_limit = 256 * 1024;
  run_result r = run_mcsq_with(dir.path(), run_args(), how);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Frequency for :  I = 0.5\n"), std::string::npos) << r.out;
}

// At 241 a temporary name 15 bytes longer would have 256 bytes, one too many, yet the run must
// succeed. At 251 the summary's own name has exactly 255, and at 252 it no longer fits.
TEST(RunControl, ASummaryNameTheFolderCannotHoldFailsBeforeTheLoop) {
  // 255 bytes is the longest name; the summary adds 4, its temporary file 15.
  for (std::size_t length : {241u, 251u, 252u, 255u}) {
    SCOPED_TRACE(length);
    scratch_dir dir;
    write_file(dir / "m.json", two_ies_model);
    const std::string outname(length, 'r');
    run_result r = run_mcsq(
        dir.path(), {"--json_file", "m.json", "--mcs_limit", "2", "--output_filename", outname});
    if (length <= 251) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(dir.entries(), (strings{"m.json", outname, outname + ".csv"}));
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mcsq: error: cannot create the summary file '" + outname +
                         ".csv': File name too long\n");
    // The results file fits at these lengths and stays behind, but neither it nor the console may
    // show that an IE was started.
    EXPECT_EQ(r.out.find("Processing"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir / outname).find("Processing"), std::string::npos);
    EXPECT_EQ(dir.entries(), (strings{"m.json", outname}));
  }
}

// Probabilities above 1 make the union negative: 2 + 3 - 2 * 3 = -1, times the frequency 0.5 gives
// -0.5. Such a value is what triggers the dump.
const std::string negative_model =
    R"({"ie_data": {"I": 0.5}, "be_data": {"A": 2.0, "B": 3.0},
        "cutsets": [["I", "A"], ["I", "B"]]})";

// Each case makes the dump's fixed name reach a file that the run reads or writes. The run must
// refuse before it creates anything, even where the clash shows only after a path or link is
// resolved.
TEST(RunControl, TheDumpNeverReplacesTheInputOrAResultsFile) {
  struct clash {
    const char* what;
    strings args;
  };
  const clash cases[] = {
      {"the input", {"--json_file", "negative_value.JSON"}},
      {"the results file", {"--json_file", "m.json", "--output_filename", "negative_value.JSON"}},
      {"the results file, spelt otherwise",
       {"--json_file", "m.json", "--output_filename", "sub/../negative_value.JSON"}},
      {"the results file through a link that points nowhere yet",
       {"--json_file", "m.json", "--output_filename", "link.out"}},
      {"the summary file through a link that points nowhere yet",
       {"--json_file", "m.json", "--output_filename", "to"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "m.json", negative_model);
    // The second argument is the input's name, so this holds for the first case only. In the
    // others the dump's name must not exist yet, which leaves both links dangling.
    if (c.args[1] == "negative_value.JSON") write_file(dir / "negative_value.JSON", negative_model);
    fs::create_symlink("negative_value.JSON", dir / "link.out");
    fs::create_symlink("negative_value.JSON", dir / "to.csv");
    // The listing is taken after the set-up, so the comparison below shows that the run added and
    // removed nothing.
    strings before = dir.entries();
    strings args = c.args;
    // The limit is appended, so the input's name stays at index 1, where the checks look for it.
    args.insert(args.end(), {"--mcs_limit", "2"});
    run_result r = run_mcsq(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("'negative_value.JSON'"), std::string::npos) << r.err;
    EXPECT_EQ(dir.entries(), before);
    if (c.args[1] == "negative_value.JSON") {
      EXPECT_EQ(read_file(dir / "negative_value.JSON"), negative_model);
    }
  }
}

TEST(RunControl, NoFileTheRunWritesEverReplacesAFileItReads) {
  // A valid uncertainty file for the negative model, so that a run that
  // missed the clash would go on to write its files.
  const std::string described = R"({"be": {"A": {"point": {"value": 2.0}}}})";
  struct clash {
    const char* what;
    strings args;    // beside --json_file m.json --mcs_limit 2
    const char* in;  // the input the run must keep, made with `described`
    const char* named;
  };
  const clash cases[] = {
      {"the uncertainty file is the BDD dump",
       {"--uncertainty", "negative_value.JSON", "--samples", "8"},
       "negative_value.JSON",
       "'negative_value.JSON'"},
      {"the uncertainty file links to the BDD dump",
       {"--uncertainty", "u.json", "--samples", "8"},
       "negative_value.JSON",
       "'u.json'"},
      {"the uncertainty file is its own picture",
       {"--uncertainty", "m.out.uncertainty.svg", "--samples", "8"},
       "m.out.uncertainty.svg",
       "'m.out.uncertainty.svg'"},
      {"the uncertainty file is the cut-set report",
       {"--uncertainty", "m.out.cutsets.csv", "--cutset-report", "2"},
       "m.out.cutsets.csv",
       "'m.out.cutsets.csv'"},
      {"the uncertainty file is the summary file, spelt otherwise",
       {"--uncertainty", "sub/../m.out.csv"},
       "m.out.csv",
       "'sub/../m.out.csv'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    fs::create_directory(dir / "sub");
    write_file(dir / "m.json", negative_model);
    write_file(dir / c.in, described);
    fs::create_symlink("negative_value.JSON", dir / "u.json");
    strings before = dir.entries();
    strings args = run_args();
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = run_mcsq(dir.path(), args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the uncertainty file"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / c.in), described);
    EXPECT_EQ(dir.entries(), before);
  }
}

TEST(RunControl, TheDumpIsReplacedWholeOrNotAtAll) {
  // 150 more cut sets of two events with long names make a dump far larger
  // than the results file, so that a file-size limit between the two fails
  // only the dump. Their small union keeps the value negative:
  // q = 2 - (5 - 4 q(rest)) < 0.
  std::string bes = R"("A": 2.0, "B": 5.0)";
  std::string cutsets = R"([["I", "A"], ["I", "B"])";
  for (int i = 0; i < 300; ++i) {
    bes += ", \"A_VERY_LONG_BASIC_EVENT_NAME_" + std::to_string(i) + "\": 0.01";
  }
  // The pairs (0, 1) to (298, 299) share no event. Each has probability 0.01 * 0.01 = 0.0001, so
  // their union is about 0.015 and q about -2.94.
  for (int i = 0; i < 300; i += 2) {
    cutsets += ", [\"I\", \"A_VERY_LONG_BASIC_EVENT_NAME_" + std::to_string(i) +
               "\", \"A_VERY_LONG_BASIC_EVENT_NAME_" + std::to_string(i + 1) + "\"]";
  }
  std::string model =
      R"({"ie_data": {"I": 0.5}, "be_data": {)" + bes + "}, \"cutsets\": " + cutsets + "]}";
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "the dump cannot be written" : "the dump is written");
    scratch_dir dir;
    write_file(dir / "m.json", model);
    write_file(dir / "negative_value.JSON", "an earlier dump\n");
    launch how;
    if (limited) {
      // The limit holds for every regular file the run writes, so the results file has to stay
      // below 4,096 bytes for the dump to be the one that fails.
      how.file_size_limit = 4096;
      how.stdout_to = "/dev/null";  // the progress bars alone pass the limit
    }
    // 1000 lies above the model's 152 cut sets, so the limit itself does not split them.
    run_result r = run_mcsq_with(dir.path(), run_args("1000"), how);
    std::string dump = read_file(dir / "negative_value.JSON");
    if (limited) {
      // SIGXFSZ ends a process by default when it passes the file-size limit. An ordinary status
      // of 1 with a message requires that the failed write is reported instead.
      EXPECT_EQ(r.status, 1);
      // The dump's own name and the reason, not its temporary file.
      EXPECT_EQ(r.err,
                "mcsq: error: cannot write the BDD dump 'negative_value.JSON': File too large\n");
      EXPECT_EQ(dump, "an earlier dump\n");
      // The failure also ends the run without a summary, and no temporary file may remain.
      EXPECT_EQ(dir.entries(), (strings{"m.json", "m.out", "negative_value.JSON"}));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      // This confirms the premise of the limited case: the full dump really is larger than the
      // limit set there.
      EXPECT_GT(dump.size(), 4096u);
      EXPECT_NE(dump.find("\"roots\""), std::string::npos);
      EXPECT_EQ(dir.entries(), (strings{"m.json", "m.out", "m.out.csv", "negative_value.JSON"}));
    }
  }
}

}  // namespace
}  // namespace mcsq::e2e
