#include "app/output/temporary_file.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/common/run_error.h"
#include "tests/support/scratch_files.h"

namespace mcsq::app {
namespace {

namespace fs = std::filesystem;

/// A fresh directory of the running test's own.
fs::path fresh_dir() {
  // The process id and test name keep concurrent test processes apart. A second call in the same
  // test returns the same path, so the directory is emptied first.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = testing_support::scratch_files::keep(
      fs::path(::testing::TempDir()) /
      (std::string("tmpfile_") + std::to_string(::getpid()) + "_" + test->name()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  // Directory iteration has no defined order; sorting lets the lists be compared with literals.
  std::sort(names.begin(), names.end());
  return names;
}

std::string content(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TemporaryFile, TheFinalNameHoldsTheEarlierFileUntilTheNewOneIsComplete) {
  fs::path dir = fresh_dir();
  // As long as the directory allows: the temporary name is cut to fit.
  for (std::size_t length : {1u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string final_name = (dir / std::string(length, 'f')).string();
    std::ofstream(final_name) << "earlier\n";
    {
      temporary_file file(final_name, "the test file");
      file.write("half");
      EXPECT_EQ(content(final_name), "earlier\n");
      // Two entries while writing: the earlier file and the temporary one, which lies in the same
      // directory.
      EXPECT_EQ(entries(dir).size(), 2u);
    }  // dropped before its commit, as when a failure stops the run
    EXPECT_EQ(content(final_name), "earlier\n");
    EXPECT_EQ(entries(dir).size(), 1u);
    {
      temporary_file file(final_name, "the test file");
      file.write("new\n");
      file.commit();
    }
    EXPECT_EQ(content(final_name), "new\n");
    EXPECT_EQ(entries(dir), std::vector<std::string>{std::string(length, 'f')});
    fs::remove(final_name);
  }
}

TEST(TemporaryFile, TheProbeFailsAsWritingWouldAndLeavesNothing) {
  fs::path dir = fresh_dir();
  fs::create_directory(dir / "taken.csv");
  struct probe_case {
    std::string name;
    const char* reason;  // empty: the probe passes
  };
  // 255 bytes is the usual limit for one name on Linux, so 255 passes and 256 fails. The directory
  // "taken.csv" cannot be replaced by a file, and the last name has no parent directory.
  const probe_case cases[] = {
      {(dir / "fine.csv").string(), ""},
      {(dir / std::string(255, 'n')).string(), ""},
      {(dir / std::string(256, 'n')).string(), "File name too long"},
      {(dir / "taken.csv").string(), "Is a directory"},
      {(dir / "missing/x.csv").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(dir.string().size()));
    std::string message;
    try {
      check_can_replace(c.name, "the summary file");
    } catch (const run_error& e) {
      message = e.what();
    }
    if (*c.reason == '\0') {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_EQ(message, "cannot create the summary file '" + c.name + "': " + c.reason);
    }
    // Holds after the passing cases too: the check must not leave behind an empty "fine.csv".
    EXPECT_EQ(entries(dir), std::vector<std::string>{"taken.csv"});
  }
}

TEST(TemporaryFile, FilesCommittedTogetherAreAllNewOrAllAsTheyWere) {
  // The last name is a directory with a file in it: its rename fails after
  // the first two are done, and those are taken back.
  for (bool first_existed : {true, false}) {
    SCOPED_TRACE(first_existed ? "earlier files" : "no earlier first file");
    fs::path dir = fresh_dir();
    const std::string a = (dir / "a").string(), b = (dir / "b").string(),
                      c = (dir / "c").string(), d = (dir / "d").string();
    if (first_existed) std::ofstream(a) << "earlier a\n";
    std::ofstream(b) << "earlier b\n";
    std::ofstream(d) << "earlier d\n";  // to be removed: it is put back
    fs::create_directory(c);
    std::ofstream(dir / "c" / "inside") << "x";
    {
      temporary_file fa(a, "the first file"), fb(b, "the second file"), fc(c, "the third file");
      for (temporary_file* f : {&fa, &fb, &fc}) f->write("new\n");
      try {
        commit_together({&fa, &fb, &fc}, {d});
        ADD_FAILURE() << "renaming a file over a directory that is not empty succeeded";
      } catch (const run_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cannot write the third file '" + c + "': ", 0), 0u)
            << e.what();
      }
    }  // the temporary file left goes with its object, as with the run's outputs
    EXPECT_EQ(content(b), "earlier b\n");
    EXPECT_EQ(content(d), "earlier d\n");
    if (first_existed) {
      EXPECT_EQ(content(a), "earlier a\n");
      EXPECT_EQ(entries(dir), (std::vector<std::string>{"a", "b", "c", "d"}));
    } else {
      EXPECT_EQ(entries(dir), (std::vector<std::string>{"b", "c", "d"}));
    }
  }
  fs::path dir = fresh_dir();
  std::ofstream(dir / "a") << "earlier a\n";
  temporary_file fa((dir / "a").string(), "the first file"), fb((dir / "b").string(), "the second");
  std::ofstream(dir / "d") << "earlier d\n";
  fa.write("new a\n");
  fb.write("new b\n");
  // Of the names to remove, only the one that holds a file is named back.
  EXPECT_EQ(commit_together({&fa, &fb}, {(dir / "d").string(), (dir / "none").string()}),
            std::vector<std::string>{(dir / "d").string()});
  EXPECT_EQ(content(dir / "a"), "new a\n");
  EXPECT_EQ(content(dir / "b"), "new b\n");
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"a", "b"}));  // no second name left
}

}  // namespace
}  // namespace mcsq::app
