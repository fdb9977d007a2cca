// Names from the input that hold terminal control sequences: shown escaped
// in diagnostics and, on a terminal, on the console; kept byte for byte in
// the files and on a console that is no terminal.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "process.h"

namespace mcsq::e2e {
namespace {

using strings = std::vector<std::string>;

// The same name in three forms: the raw bytes, the JSON escapes that decode to them, and the
// visible text in which one control byte becomes four characters such as \x1b. The bytes would set
// a terminal's title and turn its text red. A change to one form needs the same change in the
// other two.
const std::string ie_name = "I\x1b]0;TITLE\x07\x1b[31mRED";
const std::string ie_json = R"(I\u001b]0;TITLE\u0007\u001b[31mRED)";
const std::string ie_shown = R"(I\x1b]0;TITLE\x07\x1b[31mRED)";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// A pseudo-terminal whose far end a run takes as its standard output.
class terminal {
 public:
  // The path is set only after every step has succeeded, so an empty path tells the caller that
  // there is no terminal. O_NOCTTY keeps it from becoming the test's controlling terminal.
  terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name != nullptr) path_ = name;
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~terminal() {
    if (master_ >= 0) ::close(master_);
  }
  const std::string& path() const { return path_; }
  /// What the run wrote so far (the terminal's line ends are "\r\n").
  std::string text() const {
    std::string out;
    char chunk[4096];
    // The far side is non-blocking, so the read fails instead of waiting once nothing is left, and
    // the loop ends. Reading also consumes the text: a second call returns only what was written
    // since.
    for (ssize_t n; (n = ::read(master_, chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    return out;
  }

 private:
  // A value of -1 means that nothing was opened, and the destructor then closes nothing.
  int master_ = -1;
  std::string path_;
};

TEST(Terminal, ControlSequencesOfNamesAreEscapedInDiagnosticsAndOnATerminalOnly) {
  const std::string model = R"({"ie_data": {")" + ie_json + R"(": 1}, "be_data": {"A": 0.5},
      "cutsets": [[")" + ie_json + R"(", "A"]]})";
  for (bool on_terminal : {false, true}) {
    SCOPED_TRACE(on_terminal ? "on a terminal" : "into a file");
    scratch_dir dir;
    write_file(dir / "m.json", model);
    terminal tty;
    launch how;
    if (on_terminal) {
      // Only the second pass needs a terminal, so the check of plain output has already run when
      // the test is skipped.
      if (tty.path().empty()) GTEST_SKIP() << "no pseudo-terminal here";
      how.stdout_to = tty.path();
    }
    run_result r = run_mcsq_with(dir.path(), {"--json_file", "m.json", "--mcs_limit", "2"}, how);
    ASSERT_EQ(r.status, 0) << r.err;
    // On a terminal the run's output goes to the pseudo-terminal, so it has to be fetched from
    // there.
    std::string out = on_terminal ? tty.text() : r.out;
    if (on_terminal) {
      // This covers all of the console text, so the program's own output may not hold these bytes
      // either.
      EXPECT_FALSE(has(out, "\x1b")) << out;
      EXPECT_FALSE(has(out, "\x07")) << out;
      EXPECT_TRUE(has(out, "Frequency for :  " + ie_shown + " = 0.5\r\n")) << out;
      EXPECT_TRUE(has(out, ie_shown + ",5.0000E-01,")) << out;
    } else {
      EXPECT_TRUE(has(out, "Frequency for :  " + ie_name + " = 0.5\n")) << out;
    }
    // The files keep the name as the input gives it.
    EXPECT_TRUE(has(read_file(dir / "m.out"), "Frequency for :  " + ie_name + " = 0.5\n"));
    EXPECT_TRUE(has(read_file(dir / "m.out.csv"), "\n" + ie_name + ",5.0000E-01,"));
  }
}

TEST(Terminal, DiagnosticsShowControlCharactersEscaped) {
  struct diagnostic_case {
    const char* what;
    std::string model;
    strings extra;
    std::string shown;
    // Most cases fail while running. The unknown option is a usage error and overrides this with
    // 2.
    int status = 1;
  };
  const diagnostic_case cases[] = {
      {"a BE missing from the table",
       R"({"ie_data": {"I": 1}, "be_data": {}, "cutsets": [["I", "missing\u001b[1A"]]})",
       {},
       R"('missing\x1b[1A')"},
      {"an option's value", R"({"ie_data": {}, "be_data": {}, "cutsets": []})",
       {"--mcs_limit", "1\x1b[2J"},
       R"('1\x1b[2J')"},
      {"an unknown option", R"({"ie_data": {}, "be_data": {}, "cutsets": []})",
       {"--bogus\x1b[2J"},
       R"(--bogus\x1b[2J)",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_dir dir;
    write_file(dir / "m.json", c.model);
    strings args{"--json_file", "m.json"};
    // The second case brings its own --mcs_limit, and the unknown option stops the run before a
    // limit matters.
    if (c.extra.empty()) args.insert(args.end(), {"--mcs_limit", "2"});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    run_result r = run_mcsq(dir.path(), args);
    EXPECT_EQ(r.status, c.status);
    // Standard error is captured here and is no terminal, yet its text must be escaped, unlike
    // standard output.
    EXPECT_FALSE(has(r.err, "\x1b")) << r.err;
    EXPECT_TRUE(has(r.err, c.shown)) << r.err;
  }
}

}  // namespace
}  // namespace mcsq::e2e
