// The sensitivity file: the bytes after the first are the file, given to a
// whole run of a small fixed model as --sensitivity, --groups or both; the
// first byte picks which, and the MCS limit (cut sets in both portions, or
// all in the BDD). A fault of the file must stop the run with a diagnostic
// before any file of the run is made; a run that finishes must leave its
// summary and one row per case and IE, plus a total per case. Any other way
// out is a finding. Every run works in a private directory of its own.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "analysis/common/run_error.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/sensitivity/case_file.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/engine_selection.h"
#include "app/setup_block.h"
#include "fuzz/work_dir.h"

namespace {

constexpr std::size_t max_input = 4096;

// Two IEs, one above 1; a BE the run renames; one named like an IE.
constexpr const char* model_json = R"({
  "ie_data": {"LOOP": 0.1, "BIG": 3.5},
  "be_data": {"A": 0.1, "B-1": 0.2, "C": 0.05, "D": 0.3, "E": 0.01, "LOOP": 0.5},
  "cutsets": [["LOOP", "A", "B-1"], ["LOOP", "C"], ["BIG", "A", "D"], ["BIG", "E"],
              ["LOOP", "D", "E"], ["BIG", "B-1", "C"], ["LOOP", "A", "E"], ["BIG", "C", "D"]]
})";

constexpr const char* limits[4] = {"1", "3", "5", "100"};

void write_text(const char* name, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(name);
    std::abort();
  }
}

std::size_t lines_of(const char* name) {
  std::ifstream in(name);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mcsq::fuzz::make_work_dir();
  mcsq::app::select_engine();
  mcsq::engine::set_memory_ceiling(std::size_t{16} << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  mcsq::fuzz::enter_work_dir();
  mcsq::fuzz::empty_work_dir();
  write_text("model.json", model_json, std::strlen(model_json));
  write_text("s.json", data + 1, size - 1);

  const bool cases = (data[0] & 1) != 0 || (data[0] & 2) == 0;
  const bool groups = (data[0] & 2) != 0;
  mcsq::app::options args;
  args.json_file = "model.json";
  args.mcs_limit = limits[(data[0] >> 2) & 3];
  if (cases) args.sensitivity = "s.json";
  if (groups) args.groups = "s.json";
  const std::string outname = "model.out";

  std::optional<mcsq::sensitivity::case_file> case_file, group_file;
  bool finished = false;
  try {
    mcsq::app::run_start start;
    if (cases) {
      case_file = mcsq::sensitivity::read_case_file("s.json");
      if (case_file->cases.empty()) throw mcsq::run_error("no case");
      start.sensitivity = &*case_file;
    }
    if (groups) {
      group_file = mcsq::sensitivity::read_case_file("s.json", "the groups file");
      if (group_file->groups.empty()) throw mcsq::run_error("no group");
      start.groups = &*group_file;
    }
    const std::string lines = mcsq::app::setup_lines(args, outname);
    start.model_accepted = [&] { mcsq::app::create_results_file(outname, lines); };
    mcsq::app::main(args, outname, std::stod(*args.mcs_limit), start);
    finished = true;
  } catch (const mcsq::run_error& e) {
    if (std::strlen(e.what()) == 0) std::abort();
  }
  if (!finished) {
    // The model is sound: only the file can fail the run, and it must do so
    // before the run makes any file.
    if (std::filesystem::exists(outname) || std::filesystem::exists("model.out.csv")) {
      std::fprintf(stderr, "a fault of the file was found after the run's files were made\n");
      std::abort();
    }
  } else {
    if (!std::filesystem::exists("model.out.csv")) std::abort();
    if (cases && lines_of("model.out.sensitivity.csv") != 1 + case_file->cases.size() * 3) {
      std::fprintf(stderr, "the sensitivity file does not have 3 rows per case\n");
      std::abort();
    }
    if (groups &&
        lines_of("model.out.group-importance.csv") != 1 + group_file->groups.size() * 3) {
      std::fprintf(stderr, "the group importance file does not have 3 rows per group\n");
      std::abort();
    }
  }
  mcsq::fuzz::leave_work_dir();
  return 0;
}
