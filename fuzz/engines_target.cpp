// The two engines against each other: every initiating event's BDD portion
// is built and evaluated on BuDDy and on CUDD, and the two probabilities
// must agree. They are different diagrams (CUDD reorders, and it stores
// complement edges), so their sums are rounded differently; with every value
// a probability the expansion is a convex combination, and the two agree to
// 1e-10, far closer than any wrong diagram would. Input as for fuzz_run: the
// first byte picks the MCS limit, the rest is the cut-set file.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "analysis/common/event_value.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/input/load_json.h"
#include "analysis/input/preprocess.h"
#include "analysis/partition/split_mcs_standard.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/quantify/create_bdd.h"
#include "analysis/engine/cudd_engine.h"
#include "analysis/engine/memory_budget.h"
#include "analysis/quantify/quantify_node.h"

namespace {

constexpr std::size_t max_input = 4096;
constexpr std::size_t engine_memory = std::size_t{16} << 20;
constexpr double limits[8] = {1, 2, 3, 5, 8, 20, 100, 1e9};

std::string input_path;

template <mcsq::engine::bdd_engine E>
double evaluate(const mcsq::cutset_list& bdd_mcs, const std::vector<mcsq::symbol>& be_list,
                const mcsq::event_table& bes, const mcsq::event_table& ies,
                const mcsq::symbol_table& names) {
  auto [bdd, top] = mcsq::quantify::create_bdd<E>(bdd_mcs, be_list, names);
  double q = mcsq::quantify::quantify_node<E>(bdd, top, bes, ies, names);
  return q;
}

// Every value of the run is a number in [0, 1].
bool all_probabilities(const mcsq::event_table& table) {
  for (const auto& [key, value] : table) {
    if (value.type != mcsq::event_value::kind::number) return false;
    if (!(value.number >= 0.0 && value.number <= 1.0)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/mcsq-fuzz-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) std::abort();
  static const std::filesystem::path dir = pattern;
  input_path = (dir / "model.json").string();
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  });
  int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) std::abort();
  ::close(null_fd);
  mcsq::engine::set_memory_ceiling(engine_memory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > max_input) return 0;
  std::FILE* file = std::fopen(input_path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data + 1, 1, size - 1, file) != size - 1 ||
      std::fclose(file) != 0) {
    std::abort();
  }
  try {
    mcsq::symbol_table names;
    auto [cutsets, ies, bes] = mcsq::input::load_json(input_path, names);
    auto [sub_map, new_bes, new_mcs] = mcsq::input::preprocess(std::move(bes), cutsets, names);
    if (ies.empty() || !all_probabilities(ies) || !all_probabilities(new_bes)) return 0;
    auto [bdd_cutsets, mcub_cutsets, be_list] =
        mcsq::partition::split_mcs_standard(ies, new_bes, new_mcs, limits[data[0] & 7]);
    for (const auto& [key, bdd_mcs] : bdd_cutsets) {
      double on_buddy = 0.0, on_cudd = 0.0;
      try {
        on_buddy = evaluate<mcsq::engine::buddy_engine>(bdd_mcs, be_list, new_bes, ies, names);
        on_cudd = evaluate<mcsq::engine::cudd_engine>(bdd_mcs, be_list, new_bes, ies, names);
      } catch (const mcsq::run_error&) {
        continue;  // a failure of one IE, such as a diagram beyond the ceiling
      }
      const double scale = std::fmax(std::fabs(on_buddy), std::fabs(on_cudd));
      if (!(std::fabs(on_buddy - on_cudd) <= 1e-10 * scale + 1e-300)) {
        std::fprintf(stderr, "IE '%s': BuDDy %.17g, CUDD %.17g\n",
                     std::string(names.name(key)).c_str(), on_buddy, on_cudd);
        std::abort();
      }
    }
  } catch (const mcsq::run_error&) {
  }
  return 0;
}
