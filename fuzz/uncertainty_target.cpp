// The uncertainty file from its bytes to the sampled files, over one fixed
// model: read and check it, bind it to the model, draw from every
// distribution it gives, and run the whole analysis with a few samples.
//
// Beyond what the sanitizers see, each of these is a finding:
// - a file that is read although one of its events has neither a
//   distribution nor a `same_as`, or a parameter that is not finite;
// - a bound event whose source is not the one at the end of its `same_as`
//   chain, as a plain walk along the chain finds it;
// - a draw that is not a finite number, or that falls as its level rises;
// - a run that claims success without its uncertainty files, or fails with
//   an empty diagnostic.
// libFuzzer's -timeout finds a draw or a check that takes long.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "analysis/common/event_value.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/input/load_json.h"
#include "analysis/input/preprocess.h"
#include "analysis/uncertainty/distribution.h"
#include "analysis/uncertainty/event_sources.h"
#include "analysis/uncertainty/uncertainty_file.h"
#include "app/command_line.h"
#include "app/driver.h"
#include "app/engine_selection.h"
#include "app/setup_block.h"
#include "fuzz/work_dir.h"

namespace {

namespace unc = mcsq::uncertainty;

constexpr std::size_t max_input = 4096;
constexpr std::size_t engine_memory = std::size_t{16} << 20;

// Both portions at an MCS limit of 2, an IE above frequency 1, one without
// cut sets, a BE the run renames ("P-A") and one of the empty name.
constexpr const char* model_text =
    R"({"ie_data": {"I": 0.1, "J": 4, "K": 3},
        "be_data": {"A": 0.1, "B": 0.05, "C": 0.5, "P-A": 0.2, "": 0.3},
        "cutsets": [["I", "A", "B"], ["I", "B", "C"], ["I", "P-A"],
                    ["J", "B"], ["J", "", "C"], ["J", "A"]]})";

// The levels of the sample stream's extremes and of the middle.
constexpr double levels[] = {0x1p-65, 1e-12, 0.5, 1 - 1e-12, 1 - 0x1p-53};

struct model {
  mcsq::symbol_table names;
  mcsq::event_table bes, ies;
  mcsq::input::substitution_map sub_map;
};
model* loaded = nullptr;

void write_file(const char* name, const void* data, std::size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
    std::perror(name);
    std::abort();
  }
}

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "finding: %s\n", what.c_str());
  std::abort();
}

/// The event at the end of `e`'s chain inside the file, by a plain walk:
/// the first with a distribution, or null with `left_alone` set to the name
/// the chain leaves the file with.
const unc::uncertain_event* chain_end(const unc::uncertainty_description& d,
                                      const unc::uncertain_event& e, std::string& left_alone) {
  const unc::uncertain_event* at = &e;
  for (std::size_t steps = 0; steps <= d.events.size(); ++steps) {
    if (!at->same_as) return at;
    const unc::uncertain_event* next = nullptr;
    for (const auto& other : d.events) {
      if (other.is_ie == e.is_ie && other.name == *at->same_as) next = &other;
    }
    if (next == nullptr) {
      left_alone = *at->same_as;
      return nullptr;
    }
    at = next;
  }
  finding("a loop was read as a chain from '" + e.name + "'");
}

void check_draws(const unc::distribution& dist, const std::string& event) {
  double previous = -HUGE_VAL;
  for (double u : levels) {
    double x = unc::quantile(dist, u);
    if (!std::isfinite(x)) finding("a draw of '" + event + "' is not finite");
    if (x < previous) finding("the draws of '" + event + "' fall as their level rises");
    previous = x;
  }
}

/// The sources the model has for the file's events are those of their
/// chains' ends.
void check_bound(const unc::uncertainty_description& d, const unc::event_sources& sources) {
  auto symbol_of = [&](bool ie, const std::string& name) {
    for (const auto& [s, value] : ie ? loaded->ies : loaded->bes) {
      if (sources.original_name(s) == name) return s;
    }
    finding("a bound name '" + name + "' is no event of the model");
  };
  auto source_of = [&](bool ie, mcsq::symbol s) { return ie ? sources.ie(s) : sources.be(s); };
  for (const auto& e : d.events) {
    const unc::value_source* got = source_of(e.is_ie, symbol_of(e.is_ie, e.name));
    if (got == nullptr) finding("'" + e.name + "' has no source");
    std::string left_alone;
    const unc::uncertain_event* end = chain_end(d, e, left_alone);
    if (end != nullptr) {
      if (got != source_of(e.is_ie, symbol_of(e.is_ie, end->name))) {
        finding("'" + e.name + "' does not share the source of '" + end->name + "'");
      }
      if (got->dist.kind != end->dist.kind || got->dist.a != end->dist.a ||
          got->dist.b != end->dist.b) {
        finding("'" + e.name + "' has another distribution than '" + end->name + "'");
      }
      continue;
    }
    const auto& table = e.is_ie ? loaded->ies : loaded->bes;
    double value = mcsq::read_double(*table.find(symbol_of(e.is_ie, left_alone)), left_alone);
    if (got->drawn || got->value != value) {
      finding("'" + e.name + "' does not keep the value of '" + left_alone + "'");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  mcsq::fuzz::make_work_dir();
  // One thread: the sampling's own threads would only slow each run.
  ::setenv("MCSQ_SAMPLING_THREADS", "1", 1);
  mcsq::app::select_engine();
  mcsq::engine::set_memory_ceiling(engine_memory);

  mcsq::fuzz::enter_work_dir();
  write_file("model.json", model_text, std::strlen(model_text));
  loaded = new model;
  auto [cutsets, ies, bes] = mcsq::input::load_json(std::string("model.json"), loaded->names);
  auto [subs, new_bes, new_mcs] = mcsq::input::preprocess(std::move(bes), cutsets, loaded->names);
  loaded->sub_map = std::move(subs);
  loaded->bes = std::move(new_bes);
  loaded->ies = std::move(ies);
  mcsq::fuzz::leave_work_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return 0;
  mcsq::fuzz::enter_work_dir();
  std::error_code ignored;
  for (const char* name : {"u.json", "model.out", "model.out.csv", "model.out.uncertainty.csv",
                           "model.out.uncertainty.svg"}) {
    std::filesystem::remove(name, ignored);
  }
  write_file("u.json", data, size);

  std::optional<unc::uncertainty_description> described;
  try {
    described = unc::read_uncertainty_file("u.json");
  } catch (const mcsq::run_error& e) {
    if (std::strlen(e.what()) == 0) finding("an empty diagnostic of the reading");
  }
  if (described) {
    for (const auto& e : described->events) {
      if (e.same_as) continue;
      if (!std::isfinite(e.dist.a) || !std::isfinite(e.dist.b)) {
        finding("'" + e.name + "' has a parameter that is not finite");
      }
      check_draws(e.dist, e.name);
    }
    bool bound = false;
    try {
      unc::event_sources sources(*described, loaded->names, loaded->sub_map, loaded->bes,
                                 loaded->ies);
      bound = true;
      check_bound(*described, sources);
    } catch (const mcsq::run_error& e) {
      if (std::strlen(e.what()) == 0) finding("an empty diagnostic of the binding");
    }

    if (bound) {
      mcsq::app::options args;
      args.json_file = "model.json";
      args.mcs_limit = "2";
      args.uncertainty = "u.json";
      args.sample_count = 16;
      args.no_progress = true;
      const std::string outname = "model.out";
      mcsq::app::run_start start;
      start.uncertainty = &*described;
      start.model_accepted = [&] {
        mcsq::app::create_results_file(outname, mcsq::app::setup_lines(args, outname));
      };
      bool finished = false;
      try {
        mcsq::app::main(args, outname, 2.0, start);
        finished = true;
      } catch (const mcsq::run_error& e) {
        if (std::strlen(e.what()) == 0) finding("an empty diagnostic of the run");
      }
      const bool files = std::filesystem::exists("model.out.uncertainty.csv") &&
                         std::filesystem::exists("model.out.uncertainty.svg");
      if (finished && !files) finding("a finished run without its uncertainty files");
    }
  }
  mcsq::fuzz::leave_work_dir();
  return 0;
}
