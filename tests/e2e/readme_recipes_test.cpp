// The README's Python recipes for reading the run's CSV files, taken from the
// README itself and run on the files of a real run whose names a careless
// reader turns into missing values (NA, NaN, null, None, ...).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace mcsq::e2e {
namespace {

namespace fs = std::filesystem;
using strings = std::vector<std::string>;

/// The first ```python block of `markdown` that holds `part`; empty if none.
std::string python_block(const std::string& markdown, const std::string& part) {
  const std::string open = "```python\n", close = "```\n";
  for (std::size_t at = markdown.find(open); at != std::string::npos;
       at = markdown.find(open, at + 1)) {
    const std::size_t start = at + open.size();
    const std::size_t end = markdown.find(close, start);
    if (end == std::string::npos) break;
    std::string block = markdown.substr(start, end - start);
    if (block.find(part) != std::string::npos) return block;
  }
  return "";
}

/// A Python 3 with pandas, or empty.
std::string python_with_pandas() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    const std::string probe = std::string(python) + " -c 'import pandas' > /dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return "";
}

// Every name is one that pandas reads as a missing value by default, or one
// that it would read as a number or a truth value.
const char* const model_json = R"({
  "ie_data": {"NA": 0.1, "None": 0.01},
  "be_data": {"NaN": 0.1, "null": 0.2, "N/A": 0.05, "nan": 0.5, "007": 0.3, "TRUE": 0.4,
              "PUMP A": 0.25},
  "cutsets": [["NA", "NaN", "null"], ["NA", "N/A"], ["None", "nan", "007"],
              ["None", "TRUE", "PUMP A"], ["None", "NaN", "N/A"]]
})";

const char* const uncertainty_json = R"({
  "be": {"NaN": {"lognormal": {"mean": 0.1, "error_factor": 3}}, "null": {"same_as": "NaN"}},
  "ie": {"NA": {"gamma": {"shape": 2, "rate": 20}}}
})";

// Each file read with the recipe against the same file read field by field:
// every name exactly as written, every number the double of its text, an
// empty number or nan a NaN; each cut set's events read back as the README
// says, as a list.
const char* const checks = R"(
import csv, json, math, sys

def fields(path):
    with open(path, newline="") as f:
        return list(csv.reader(f))

failures = []
for path in sys.argv[1:]:
    table = read_mcsq_csv(path)
    raw = fields(path)
    header, body = raw[0], raw[1:]
    if list(table.columns) != header or len(table) != len(body):
        failures.append(f"{path}: shape")
        continue
    for r, row in enumerate(body):
        for c, name in enumerate(header):
            got = table.iloc[r, c]
            if name in TEXT_COLUMNS:
                ok = isinstance(got, str) and got == row[c]
            elif row[c] in ("", "nan"):
                ok = isinstance(got, float) and math.isnan(got)
            else:
                ok = float(got) == float(row[c])
            if not ok:
                failures.append(f"{path} row {r + 1} {name}: {got!r} for {row[c]!r}")
    if "Events" in header:
        events = [next(csv.reader([e], delimiter=" ")) for e in table["Events"]]
        print(json.dumps(events))
print("\n".join(failures) if failures else "all read back")
)";

TEST(ReadmeRecipes, PandasReadsEveryNameAsTextAndEveryNumberExactly) {
  const std::string python = python_with_pandas();
  if (python.empty()) GTEST_SKIP() << "no python3 with pandas on this machine";
  const std::string readme = read_file(fs::path(MCSQ_EXAMPLES) / ".." / "README.md");
  const std::string recipe = python_block(readme, "def read_mcsq_csv");
  ASSERT_NE(recipe, "") << "the README has no pandas recipe";
  const std::string events_recipe = python_block(readme, "delimiter=\" \"");
  ASSERT_NE(events_recipe.find("next(csv.reader([rows[0][\"Events\"]], delimiter=\" \"))"),
            std::string::npos)
      << "the README's recipe for the events is not the one this test runs:\n"
      << events_recipe;

  scratch_dir dir;
  write_file(dir / "m.json", model_json);
  write_file(dir / "u.json", uncertainty_json);
  run_result r = run_mcsq(dir.path(), {"--json_file", "m.json", "--mcs_limit", "3",
                                       "--results-table", "--cutset-report", "5", "--importance",
                                       "--uncertainty", "u.json", "--samples", "200"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The recipe's own example reads the bundled example's results table.
  fs::copy_file(fs::path(MCSQ_EXAMPLES) / "two_ies.json", dir / "two_ies.json");
  r = run_mcsq(dir.path(), {"--json_file", "two_ies.json", "--mcs_limit", "4", "--results-table"});
  ASSERT_EQ(r.status, 0) << r.err;
  write_file(dir / "check.py", recipe + checks);
  const strings files{"m.out.results.csv", "m.out.cutsets.csv", "m.out.importance.csv",
                      "m.out.uncertainty.csv"};
  std::string command = "cd '" + dir.path().string() + "' && " + python + " check.py";
  for (const auto& file : files) command += " " + file;
  command += " > out.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir / "out.txt");
  EXPECT_EQ(read_file(dir / "out.txt"),
            R"([["N/A"], ["NaN", "null"], ["nan", "007"], ["TRUE", "PUMP A"], ["NaN", "N/A"]])"
            "\nall read back\n");
}

}  // namespace
}  // namespace mcsq::e2e
