// The whole run in-process, from the bytes of a cut-set file to the results
// and summary files: load, sanitise, split, construct, evaluate, MCUB.
//
// The first byte picks the MCS limit and the split mode; the rest is the
// cut-set file. Every run works in a private directory of its own (the
// negative-value dump lands there too) and leaves nothing that the next
// run could read. A run may stop with a run_error; any other way out, and a
// run that claims success without its summary file, is a finding. The
// working directory is the private one only while a run lasts, so that
// libFuzzer's own paths keep their meaning.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "analysis/common/event_value.h"
#include "analysis/common/run_error.h"
#include "analysis/engine/memory_budget.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/engine_selection.h"
#include "app/setup_block.h"
#include "fuzz/work_dir.h"

namespace {

// Inputs beyond this are not run: a few KB reach every stage, and a small
// input keeps one run well below a millisecond or so.
constexpr std::size_t max_input = 4096;
// A few KB of cut sets can still describe a diagram of 10^8 nodes; the
// engines stop at this with their out-of-memory diagnostic instead, well
// inside libFuzzer's time and memory limits.
constexpr std::size_t engine_memory = std::size_t{16} << 20;

// MCS limits as they would be typed: below 1, the cut between the portions
// anywhere in a small file, all to the BDD, and the values that are numbers
// without being counts.
constexpr const char* limits[32] = {"-1",  "0",   "0.5",  "1",   "2",   "3",   "4",    "5",
                                    "6",   "7",   "8",    "9",   "10",  "11",  "12",   "13",
                                    "16",  "20",  "25",   "32",  "50",  "64",  "100",  "200",
                                    "301", "302", "1000", "1e9", "1.5", "inf", "-inf", "nan"};

void write_input(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(name);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mcsq::fuzz::make_work_dir();
  mcsq::app::select_engine();
  mcsq::engine::set_memory_ceiling(engine_memory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  mcsq::fuzz::enter_work_dir();
  mcsq::fuzz::empty_work_dir();

  const char* limit = limits[data[0] & 31];
  std::optional<std::string> quant_switch;
  if (data[0] & 32) quant_switch = (data[0] & 64) ? "smart" : "standard";
  write_input("model.json", data + 1, size - 1);

  mcsq::app::options args;
  args.json_file = "model.json";
  args.mcs_limit = limit;
  args.quant_switch = quant_switch;
  const std::string outname = "model.out";

  bool finished = false;
  try {
    mcsq::app::create_results_file(outname, mcsq::app::setup_lines(args, outname));
    std::optional<double> cut_off = mcsq::parse_decimal(limit);
    if (!cut_off) std::abort();  // every text of the table is a decimal number
    mcsq::app::main(args, outname, *cut_off);
    finished = true;
  } catch (const mcsq::run_error& e) {
    // A diagnostic must say something.
    if (std::strlen(e.what()) == 0) std::abort();
  }
  // Each of these is a failure that would reach the user as a wrong claim.
  const bool summary = std::filesystem::exists("model.out.csv");
  if (finished != summary) {
    std::fprintf(stderr, "run %s, summary file %s\n", finished ? "finished" : "failed",
                 summary ? "written" : "missing");
    std::abort();
  }
  if (!std::filesystem::exists(outname)) std::abort();
  mcsq::fuzz::leave_work_dir();
  return 0;
}
