// The run's files under faults of their surroundings: an input that shrinks
// while it loads, links planted by another user, two runs of one output name,
// a full disk, signals and limits at the end of a run, protected files, a
// FIFO as the results file.

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

constexpr int nobody = 65534;   // the user a root test runs the binary as
constexpr int stranger = 4321;  // a third user, who owns planted links

const std::string small_model =
    R"({"ie_data": {"I": 1, "J": 0.5}, "be_data": {"A": 0.5, "B": 0.25},
        "cutsets": [["I", "A"], ["J", "A", "B"], ["J", "B"]]})";

strings run_args(const std::string& input = "m.json", const std::string& limit = "2") {
  return {"--json_file", input, "--mcs_limit", limit};
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// The entries of `dir` that are temporary files of a run.
strings temporaries(const scratch_dir& dir) {
  strings found;
  for (const auto& e : dir.entries()) {
    if (has(e, ".tmp-")) found.push_back(e);
  }
  return found;
}

/// A run as the user `nobody`, of a copy of the binary under test in a folder
/// of its own that every user may enter: the build may lie in a folder only
/// its owner can enter (a checkout in a folder that `mktemp -d` made, or in
/// root's home), where that user could not start it. `unreachable` says why
/// the user cannot run the copy even so (a temporary directory closed to
/// other users), and is empty when it can.
struct run_as_nobody {
  scratch_dir copy_dir;
  launch how;
  std::string unreachable;

  run_as_nobody() {
    const fs::path copy = copy_dir / "mcsq";
    fs::copy_file(MCSQ_BINARY, copy);
    fs::permissions(copy_dir.path(), fs::perms(0755));
    fs::permissions(copy, fs::perms(0755));
    how.program = copy.string();
    how.uid = nobody;
    how.gid = nobody;
    scratch_dir probe;
    if (::chown(probe.path().c_str(), nobody, nobody) != 0) {
      unreachable = "cannot give a scratch folder to user " + std::to_string(nobody);
      return;
    }
    run_result r = run_mcsq_with(probe.path(), {"--version"}, how);
    if (r.status != 0) {
      unreachable = "user " + std::to_string(nobody) + " cannot run " + copy.string() + " in " +
                    probe.path().string() + " (status " + std::to_string(r.status) +
                    "): the temporary directory is closed to other users";
    }
  }
};

// Each trial copies the full input, starts a run on it and cuts the file to nothing after a
// growing delay. A run may finish or fail with a message, since the cut can come before, during or
// after the load; any other status, such as the one a fatal signal leaves, fails the test.
TEST(Files, AnInputThatShrinksWhileItLoadsIsReportedAndNeverCrashes) {
  // 40 MB of cut sets: reading them takes long enough for the truncation to
  // meet the load in some of the runs.
  std::string model = R"({"ie_data": {"I": 1}, "be_data": {"A": 0.5, "B": 0.5}, "cutsets": [)";
  // The loop stops at the first length of at least 40 MiB and each step adds 17 bytes, so the text
  // with its tail fits the reserved 41 MiB and is never reallocated.
  model.reserve(41u << 20);
  while (model.size() < (40u << 20)) model += R"(["I", "A", "B"], )";
  // The loop leaves a trailing comma; this last cut set follows it and closes the array, so the
  // uncut file is valid JSON.
  model += R"(["I", "A"]]})";
  scratch_dir dir;
  write_file(dir / "full.json", model);
  int reported = 0;
  // At most 21 delays are tried, 0 to 60 ms in steps of 3; three runs that report the change are
  // enough to stop early.
  for (int delay_ms = 0; delay_ms <= 60 && reported < 3; delay_ms += 3) {
    SCOPED_TRACE(delay_ms);
    // The trial before left in.json empty, so the full text has to be copied over it again.
    fs::copy_file(dir / "full.json", dir / "in.json", fs::copy_options::overwrite_existing);
    process run(dir.path(), run_args("in.json", "0"));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    // The file is shortened in place, not replaced, so a run that has it open sees it shrink.
    // Deleting or renaming it would leave the open file whole and test nothing.
    fs::resize_file(dir / "in.json", 0);
    run_result r = run.wait();
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err;
    if (r.status == 1) {
      EXPECT_NE(r.err, "");
    }
    if (has(r.err, "changed while it was read")) {
      EXPECT_EQ(r.err, "mcsq: error: the cut-set file 'in.json' changed while it was read; "
                       "run again once it is complete\n");
      ++reported;
    }
  }
  // Without this check the test would also pass if every cut came too early or too late.
  EXPECT_GT(reported, 0) << "no truncation met the load";
}

/// A folder like /tmp: everyone may write to it, its sticky bit is set.
void make_shared(const scratch_dir& dir) { fs::permissions(dir.path(), fs::perms(01777)); }

TEST(Files, TheResultsFileIsNeverWrittenThroughAnotherUsersLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  struct link_case {
    const char* what;
    bool shared;
    int link_owner;  // -1: the user's own
    bool followed;
  };
  // A link is refused only when both conditions meet: the folder is shared and the link belongs to
  // someone else. The other two cases change one condition each and must still write through the
  // link.
  const link_case cases[] = {
      {"another user's link in a shared folder", true, stranger, false},
      {"the user's own link in a shared folder", true, -1, true},
      {"another user's link in a private folder", false, stranger, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    if (c.shared) make_shared(dir);
    write_file(dir / "model.json", small_model);
    write_file(dir / "victim.txt", "the victim's data\n");
    // With no --output_filename the results file takes its name from the input, model.json giving
    // model.out, so the link lies exactly where the run writes.
    fs::create_symlink("victim.txt", dir / "model.out");
    if (c.link_owner >= 0) {
      // lchown changes the owner of the link itself; chown would follow it and give victim.txt
      // away instead.
      ASSERT_EQ(::lchown((dir / "model.out").c_str(), c.link_owner, c.link_owner), 0);
    }
    run_result r = run_mcsq(dir.path(), {"--json_file", "model.json", "--mcs_limit", "4"});
    if (c.followed) {
      EXPECT_EQ(r.status, 0) << r.err;
      // rfind with position 0 looks only at the start of the text, so this is a prefix test: the
      // victim's text was replaced, not appended to.
      EXPECT_EQ(read_file(dir / "victim.txt").rfind("Run setup:\n", 0), 0u);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "mcsq: error: the results file 'model.out' is a symbolic link of another user in a "
              "folder that everyone may write to; it is not followed: remove it or choose another "
              "--output_filename\n");
    EXPECT_EQ(read_file(dir / "victim.txt"), "the victim's data\n");
    // No IE was begun, so the refusal comes before the analysis and not after a long run.
    EXPECT_FALSE(has(r.out, "Processing"));
    // The list is exact: neither a summary nor a temporary file may be left behind by the refused
    // run.
    EXPECT_EQ(dir.entries(), (strings{"model.json", "model.out", "victim.txt"}));
  }
}

TEST(Files, AResultsFileAnotherUserMadeInASharedFolderIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's file takes root";
  scratch_dir dir;
  make_shared(dir);
  write_file(dir / "model.json", small_model);
  write_file(dir / "model.out", "");
  ASSERT_EQ(::chown((dir / "model.out").c_str(), stranger, stranger), 0);
  // Mode 0666 lets everyone write to the file, so its owner is the only reason left to refuse it.
  ASSERT_EQ(::chmod((dir / "model.out").c_str(), 0666), 0);
  run_result r = run_mcsq(dir.path(), {"--json_file", "model.json", "--mcs_limit", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mcsq: error: the results file 'model.out' belongs to another user in a folder "
                   "that everyone may write to; it is not written: remove it or choose another "
                   "--output_filename\n");
  EXPECT_EQ(read_file(dir / "model.out"), "");
  EXPECT_EQ(dir.entries(), (strings{"model.json", "model.out"}));
}

TEST(Files, NoFileOfTheRunIsWrittenBehindAnotherUsersFolderLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link takes root";
  scratch_dir dir;
  make_shared(dir);
  fs::create_directory(dir / "victim");
  write_file(dir / "victim/model.json", small_model);
  write_file(dir / "victim/model.out.csv", "the victim's summary\n");
  // The results name keeps the folder of the input, so shared/model.json leads to shared/model.out
  // and, through the link, into victim. The last part of the path is no link here; the one to be
  // found is a folder further up.
  fs::create_symlink("victim", dir / "shared");
  ASSERT_EQ(::lchown((dir / "shared").c_str(), stranger, stranger), 0);
  run_result r = run_mcsq(dir.path(), {"--json_file", "shared/model.json", "--mcs_limit", "4"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mcsq: error: the results file 'shared/model.out' lies behind the symbolic "
                   "link 'shared' of another user in a folder that everyone may write to; it is "
                   "not followed: remove it or choose another --output_filename\n");
  EXPECT_EQ(read_file(dir / "victim/model.out.csv"), "the victim's summary\n");
  EXPECT_FALSE(fs::exists(dir / "victim/model.out"));
}

// The first run is held in its long second IE while four others try the same results file. They
// must fail without changing its files, and a later run must succeed once the first has been
// stopped.
TEST(Files, ASecondRunOfTheSameNameStopsAtOnceAndTouchesNothingOfTheFirst) {
  scratch_dir dir;
  write_file(dir / "a.json", long_model("A"));
  write_file(dir / "b.json", small_model);
  write_file(dir / "r.out.csv", "an earlier summary\n");
  const strings first_args = {"--json_file", "a.json", "--mcs_limit", "1e9",
                              "--output_filename", "r.out", "--importance"};
  process first(dir.path(), first_args);
  // The line of A shows that the first run has opened its results file and gone past the quick IE.
  // It then stays in S, so the text read next should not change while the others run.
  ASSERT_TRUE(wait_for_text(dir / "r.out", "Frequency for :  A = ", 60));
  const std::string results = read_file(dir / "r.out");
  // Several at once, each with the same name, through another spelling, or
  // through a link of its own.
  fs::create_directory(dir / "sub");
  fs::create_symlink("r.out", dir / "link.out");
  const std::string names[] = {"r.out", "./sub/../r.out", "r.out", "link.out"};
  std::vector<std::unique_ptr<process>> others;
  for (const auto& name : names) {
    // All four are started before any is waited for, so they compete with each other as well as
    // with the first run.
    others.push_back(std::make_unique<process>(
        dir.path(), strings{"--json_file", "b.json", "--mcs_limit", "4", "--output_filename", name}));
  }
  for (std::size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(names[i]);
    auto started = std::chrono::steady_clock::now();
    run_result r = others[i]->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 1);
    // The text ends just before the time stamp. It therefore serves twice: as the start of the
    // whole message below, and by its length as the offset at which the stamp is parsed.
    const std::string expected = "mcsq: error: the results file '" + names[i] +
                                 "' is in use by another run (process " +
                                 std::to_string(first.pid()) + ", started ";
    EXPECT_EQ(mask_timestamps(r.err),
              expected + "<time>); wait for it to end or choose another --output_filename\n");
    // The start named is the first run's, a moment ago.
    std::tm stamp{};
    // The minimum keeps the pointer within a message shorter than expected; strptime then meets
    // the end of the string and the assertion fails with the message shown.
    ASSERT_NE(::strptime(r.err.c_str() + std::min(expected.size(), r.err.size()),
                         "%a %b %d %H:%M:%S %Y", &stamp),
              nullptr)
        << r.err;
    // -1 makes mktime work out whether daylight saving applies. With the 0 from the
    // initialisation, a stamp in summer time would be 3600 s off and fail the limit of 120 s.
    stamp.tm_isdst = -1;
    EXPECT_LT(std::abs(std::difftime(std::time(nullptr), std::mktime(&stamp))), 120.0) << r.err;
    EXPECT_FALSE(has(r.out, "Processing"));
  }
  EXPECT_EQ(read_file(dir / "r.out"), results);
  EXPECT_EQ(read_file(dir / "r.out.csv"), "an earlier summary\n");
  EXPECT_EQ(temporaries(dir), strings{});
  first.send(SIGTERM);
  // A stopped run ends with 128 plus the signal number, for SIGTERM 128 + 15 = 143.
  EXPECT_EQ(first.wait().status, 128 + SIGTERM);
  // The lock goes with the run that held it.
  run_result after = run_mcsq(dir.path(), {"--json_file", "b.json", "--mcs_limit", "4",
                                           "--output_filename", "r.out"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_TRUE(has(read_file(dir / "r.out.csv"), "Total Frequency :  "));
}

TEST(Files, ARunThatWouldReplaceAnyFileOfARunningOneStopsAtOnceNamingIt) {
  // The first run's names and the second's meet in one file, which is the
  // results file of neither, of one, or of the other.
  struct clash {
    const char* what;
    strings first;   // options beside the cut-set file
    strings second;  // the same
    const char* named;
    const char* whose;  // the second run's words for it
  };
  const clash cases[] = {
      {"its summary file is the running one's results file", {"--output_filename", "r.csv"},
       {"--output_filename", "r"}, "'r.csv'", "the summary file"},
      {"its results file is the running one's summary file", {"--output_filename", "r"},
       {"--output_filename", "r.csv"}, "'r.csv'", "the results file"},
      {"its summary file is the running one's importance file",
       {"--output_filename", "r", "--importance"}, {"--output_filename", "r.importance"},
       "'r.importance.csv'", "the summary file"},
      {"its cut-set report is the running one's results table",
       {"--output_filename", "r.results", "--cutset-report", "2"},
       {"--output_filename", "r", "--results-table"}, "'r.results.csv'", "the results table"},
  };
  for (const clash& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir / "a.json", long_model("A"));
    write_file(dir / "b.json", small_model);
    strings first_args = {"--json_file", "a.json", "--mcs_limit", "1e9"};
    first_args.insert(first_args.end(), c.first.begin(), c.first.end());
    process first(dir.path(), first_args);
    ASSERT_TRUE(wait_for_text(dir / c.first[1], "Frequency for :  A = ", 60));
    const strings before = dir.entries();
    const std::string results = read_file(dir / c.first[1]);
    strings second_args = {"--json_file", "b.json", "--mcs_limit", "4"};
    second_args.insert(second_args.end(), c.second.begin(), c.second.end());
    run_result r = run_mcsq(dir.path(), second_args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(mask_timestamps(r.err), std::string("mcsq: error: ") + c.whose + " " + c.named +
                                          " is in use by another run (process " +
                                          std::to_string(first.pid()) +
                                          ", started <time>); wait for it to end or choose "
                                          "another --output_filename\n");
    EXPECT_FALSE(has(r.out, "Processing"));
    // Nothing of the first run's is touched, and the second leaves nothing.
    EXPECT_EQ(read_file(dir / c.first[1]), results);
    EXPECT_EQ(dir.entries(), before);
    first.send(SIGTERM);
    EXPECT_EQ(first.wait().status, 128 + SIGTERM);
  }
}

/// A tmpfs of `kib` KiB mounted on `dir` for the life of the object.
class small_disk {
 public:
  small_disk(const fs::path& dir, int kib) : dir_(dir) {
    fs::create_directory(dir);
    std::string size = "size=" + std::to_string(kib) + "k";
    // Mounting takes privileges that a test run may lack. A failure is only recorded, and the
    // caller asks mounted() before it relies on the size limit.
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~small_disk() {
    // The detaching unmount succeeds even while something still has a file open there; a plain one
    // would fail as busy and leave the mount behind.
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

/// `n` BEs each in a cut set of two IEs: for 400 an importance file of some
/// 80 KB, a summary and a results file of a few.
std::string wide_model(int n = 400) {
  std::string bes, cutsets;
  for (int i = 0; i < n; ++i) {
    std::string be = "\"BASIC_EVENT_" + std::to_string(i) + "\"";
    bes += (i ? ", " : "") + be + ": 0.001";
    cutsets += std::string(i ? ", " : "") + "[\"I\", " + be + "], [\"J\", " + be + "]";
  }
  return R"({"ie_data": {"I": 1, "J": 0.5}, "be_data": {)" + bes + "}, \"cutsets\": [" + cutsets +
         "]}";
}

TEST(Files, AFullDiskOrAFileSizeLimitAtTheEndLeavesEveryEarlierFileAsItWas) {
  struct limit_case {
    const char* what;
    int disk_kib;     // 0: no disk of its own
    long file_limit;  // 0: none
    const char* reason;
  };
  // The model takes about 31 KB, so an 80 KiB disk has room for it and the small files but not for
  // some 80 KB of importance rows. The limit of 30000 bytes likewise stops only the importance
  // file.
  const limit_case cases[] = {
      {"a full disk", 80, 0, "No space left on device"},
      {"a file-size limit", 0, 30000, "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    fs::path work = dir.path();
    // Declared after dir and so destroyed before it: the disk is unmounted by the time scratch_dir
    // removes the folder it was mounted on.
    std::unique_ptr<small_disk> disk;
    if (c.disk_kib > 0) {
      disk = std::make_unique<small_disk>(dir / "disk", c.disk_kib);
      if (!disk->mounted()) {
        std::cout << "no tmpfs can be mounted here: the full disk is not tried\n";
        continue;
      }
      work = dir / "disk";
    }
    write_file(work / "m.json", wide_model());
    write_file(work / "m.out.csv", "an earlier summary\n");
    write_file(work / "m.out.importance.csv", "an earlier importance file\n");
    launch how;
    // The limit is set for the run alone. The test has already written the model, which is itself
    // larger than 30000 bytes.
    how.file_size_limit = c.file_limit;
    if (c.file_limit > 0) how.stdout_to = "/dev/null";  // the console counts too
    run_result r = run_mcsq_with(work, {"--json_file", "m.json", "--mcs_limit", "0",
                                        "--importance"}, how);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, std::string("mcsq: error: cannot write the importance file "
                                 "'m.out.importance.csv': ") + c.reason + "\n");
    // The summary would have fitted, yet it must stay old too: a new summary beside an old
    // importance file would mix two runs.
    EXPECT_EQ(read_file(work / "m.out.csv"), "an earlier summary\n");
    EXPECT_EQ(read_file(work / "m.out.importance.csv"), "an earlier importance file\n");
    strings left;
    for (const auto& e : fs::directory_iterator(work)) left.push_back(e.path().filename());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (strings{"m.json", "m.out", "m.out.csv", "m.out.importance.csv"}));
  }
}

TEST(Files, ASignalAtTheEndLeavesTheEarlierFilesOrTheNewOnesNeverAMix) {
  // Signals sent at spread moments of a run whose end writes two files; each
  // run must leave both earlier files or both new ones, and no temporary.
  const std::string model = wide_model(20000);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU};
  int mixed = 0, stopped = 0;
  for (int trial = 0; trial < 28; ++trial) {
    int sig = signals[trial % 7];
    SCOPED_TRACE(std::string(sigabbrev_np(sig)) + " after " + std::to_string(2 * trial) + " ms");
    scratch_dir dir;
    write_file(dir / "m.json", model);
    write_file(dir / "m.out.csv", "an earlier summary\n");
    write_file(dir / "m.out.importance.csv", "an earlier importance file\n");
    process run(dir.path(), {"--json_file", "m.json", "--mcs_limit", "0", "--importance"});
    // Once the set-up block is written, the run acts on the signals.
    ASSERT_TRUE(wait_for_text(dir / "m.out", "Output file", 20));
    std::this_thread::sleep_for(std::chrono::microseconds(trial * 2000));
    run.send(sig);
    run_result r = run.wait();
    bool old_summary = read_file(dir / "m.out.csv") == "an earlier summary\n";
    bool old_importance = read_file(dir / "m.out.importance.csv") == "an earlier importance file\n";
    if (old_summary != old_importance) ++mixed;
    EXPECT_EQ(temporaries(dir), strings{});
    if (r.status == 0) continue;
    ++stopped;
    EXPECT_EQ(r.status, 128 + sig);
    // The message tells which of the two the files are.
    EXPECT_EQ(r.err, std::string("mcsq: ") + (old_summary ? "error: " : "") +
                         "the run was stopped by SIG" + sigabbrev_np(sig) +
                         (old_summary ? " before it was done\n" : " after its files were complete\n"));
  }
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(stopped, 0);
}

TEST(Files, AReplacedFileKeepsItsProtectionAndOneTheUserMayNotWriteIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the binary as another user takes root";
  const run_as_nobody as_nobody;
  if (!as_nobody.unreachable.empty()) GTEST_SKIP() << as_nobody.unreachable;
  struct mode_case {
    const char* what;
    const char* file;
    fs::perms mode;
    bool refused;
  };
  const mode_case cases[] = {
      {"a private summary", "m.out.csv", fs::perms(0600), false},
      {"a group-readable importance file", "m.out.importance.csv", fs::perms(0640), false},
      {"a read-only summary", "m.out.csv", fs::perms(0444), true},
      {"a read-only importance file", "m.out.importance.csv", fs::perms(0444), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
    write_file(dir / "m.json", small_model);
    write_file(dir / c.file, "an earlier file\n");
    // Its group is one the user belongs to: a replacement may keep it.
    ASSERT_EQ(::chown((dir / c.file).c_str(), nobody, nobody), 0);
    fs::permissions(dir / c.file, c.mode);
    run_result r = run_mcsq_with(dir.path(), {"--json_file", "m.json", "--mcs_limit", "2",
                                              "--importance"}, as_nobody.how);
    struct stat st {};
    ASSERT_EQ(::stat((dir / c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(c.mode));
    EXPECT_EQ(st.st_gid, static_cast<unsigned>(nobody));
    if (!c.refused) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(read_file(dir / c.file), "an earlier file\n");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, std::string("mcsq: error: cannot replace the ") + "")) << r.err;
    EXPECT_TRUE(has(r.err, std::string(" '") + c.file + "': Permission denied\n")) << r.err;
    EXPECT_FALSE(has(r.out, "Processing")) << r.out;
    EXPECT_EQ(read_file(dir / c.file), "an earlier file\n");
  }
}

TEST(Files, ASummaryOfAnotherUserInASharedFolderIsRefusedBeforeTheLoop) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the binary as another user takes root";
  const run_as_nobody as_nobody;
  if (!as_nobody.unreachable.empty()) GTEST_SKIP() << as_nobody.unreachable;
  scratch_dir dir;
  make_shared(dir);
  write_file(dir / "m.json", small_model);
  write_file(dir / "m.out.csv", "another user's summary\n");
  ::chmod((dir / "m.out.csv").c_str(), 0666);
  run_result r = run_mcsq_with(dir.path(), run_args(), as_nobody.how);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "mcsq: error: cannot replace the summary file 'm.out.csv': Operation not "
                   "permitted (another user owns it in a folder with the sticky bit)\n");
  EXPECT_FALSE(has(r.out, "Processing")) << r.out;
  EXPECT_EQ(read_file(dir / "m.out.csv"), "another user's summary\n");
  EXPECT_EQ(temporaries(dir), strings{});
}

TEST(Files, AFifoAsTheResultsFileTakesTheResultsAsAStreamOrFailsWithoutAReader) {
  for (bool reader : {true, false}) {
    SCOPED_TRACE(reader ? "with a reader" : "without a reader");
    scratch_dir dir;
    write_file(dir / "m.json", small_model);
    ASSERT_EQ(::mkfifo((dir / "r.out").c_str(), 0644), 0);
    // Opened first, without waiting for a writer: the run's text stays in
    // the FIFO (far less than it holds) until it is read after the run.
    int fd = reader ? ::open((dir / "r.out").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    launch how;
    // Opening a FIFO for writing normally blocks until a reader comes, so a run that waited would
    // hang the test without this limit.
    how.timeout_seconds = 20;
    strings args = run_args();
    args.insert(args.end(), {"--output_filename", "r.out"});
    run_result r = run_mcsq_with(dir.path(), args, how);
    if (!reader) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "mcsq: error: cannot create the results file 'r.out': it is a FIFO that "
                       "nobody reads\n");
      // The FIFO is still there and nothing was put beside it.
      EXPECT_EQ(dir.entries(), (strings{"m.json", "r.out"}));
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text;
    char chunk[4096];
    // The run has ended and no writer is left, so an empty FIFO gives 0, the end of the stream,
    // even on a non-blocking descriptor.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    ::close(fd);
    EXPECT_EQ(text.rfind("Run setup:\n\nInput file", 0), 0u) << text;
    EXPECT_TRUE(has(text, "Frequency for :  I = 0.5\n")) << text;
    EXPECT_TRUE(has(text, "Frequency for :  J = ")) << text;
  }
}

}  // namespace
}  // namespace mcsq::e2e

#ifdef MCSQ_FAILING_ALLOCATION
namespace mcsq::e2e {
namespace {

// Every large allocation of a run with the sampling fails once, in turn. A
// sampling that fails writes no uncertainty files; those of an earlier run
// under the same names describe another run and go too, each named on the
// console, so that the files of the set all come from one run.
TEST(Files, AFailedSamplingTakesTheEarlierUncertaintyFilesAwayNamingThem) {
  const std::string described =
      R"({"be": {"A": {"lognormal": {"mean": 0.5, "error_factor": 3}}},
          "ie": {"J": {"gamma": {"shape": 2, "scale": 0.25}}}})";
  int sampling_failures = 0, successes = 0;
  for (int k = 1; k <= 40; ++k) {
    scratch_dir dir;
    write_file(dir / "m.json", small_model);
    write_file(dir / "u.json", described);
    write_file(dir / "m.out.uncertainty.csv", "an earlier table\n");
    write_file(dir / "m.out.uncertainty.svg", "an earlier picture\n");
    launch how;
    how.env = {"LD_PRELOAD=" MCSQ_FAILING_ALLOCATION,
               "MCSQ_FAIL_LARGE_ALLOCATION=" + std::to_string(k), "MCSQ_SAMPLING_THREADS=1"};
    strings args = run_args();
    args.insert(args.end(), {"--uncertainty", "u.json", "--no-progress", "--samples", "10000"});
    run_result r = run_mcsq_with(dir.path(), args, how);
    const std::string at = "allocation " + std::to_string(k) + ": " + r.err;
    const strings every{"m.json",
                        "m.out",
                        "m.out.csv",
                        "m.out.uncertainty.csv",
                        "m.out.uncertainty.svg",
                        "u.json"};
    if (r.status == 0) {
      ++successes;
      EXPECT_EQ(dir.entries(), every) << at;
      EXPECT_NE(read_file(dir / "m.out.uncertainty.csv"), "an earlier table\n") << at;
      EXPECT_EQ(r.out.find("Removed "), std::string::npos) << at;
      continue;
    }
    if (!has(r.err, "while sampling initiating event '") &&
        !has(r.err, "while writing the uncertainty files")) {
      continue;  // a failure before the sampling: no new file at all
    }
    ++sampling_failures;
    EXPECT_EQ(dir.entries(), (strings{"m.json", "m.out", "m.out.csv", "u.json"})) << at;
    EXPECT_TRUE(has(read_file(dir / "m.out.csv"), "Total Frequency :  ")) << at;
    EXPECT_TRUE(has(r.out,
                    "Removed the uncertainty file m.out.uncertainty.csv of an earlier run: this "
                    "run wrote none in its place\n"
                    "Removed the uncertainty picture m.out.uncertainty.svg of an earlier run: "
                    "this run wrote none in its place\n"))
        << at << r.out;
  }
  EXPECT_GE(sampling_failures, 3);  // both IEs' sampling, the files' texts
  EXPECT_GT(successes, 0) << "no run got through";
}

}  // namespace
}  // namespace mcsq::e2e
#endif
