// Times the uncertainty sampling against the point figures it repeats:
//   batch   10,000 samples of a diagram of about 2^17 nodes (the union of 16
//           two-event cut sets in the order that makes it exponential), on
//           one thread and on all, against point evaluations of the same
//           diagram (timed over `point_runs` of them and scaled to 10,000);
//   mcub    10,000 samples of the MCUB of 10^6 cut sets of 3 events out of
//           1,000, on all threads, against one point MCUB.
// Every event is lognormal (error factor 3), so the draws are timed too.
//   run     a whole run of the binary on a cut-set file, every cut set in the
//           BDD, without and with --uncertainty (10,000 samples, every BE
//           lognormal with its value as mean and error factor 3), one after
//           the other, each twice.
// Usage: sampling_bench [threads]   (default: every CPU the process may use)
//        sampling_bench run MCSQ CUTSET_FILE   (the file unpacked, e.g.
//          zcat /work/shared/models/edf9204.json.gz > /tmp/edf9204.json)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/input/load_json.h"
#include "analysis/quantify/mcub_cutset_quantifier.h"
#include "analysis/quantify/quantify_node.h"
#include "analysis/evaluation/flat_diagram.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "pair_chain.h"
#ifdef MCSQ_CUDD_BUILT
#include "analysis/engine/cudd_engine.h"
#endif

namespace {

using namespace mcsq;
using namespace mcsq::uncertainty;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

value_source lognormal(double mean, std::uint64_t stream) {
  value_source s;
  s.drawn = true;
  s.dist.kind = distribution::family::lognormal;
  double sigma = std::log(3.0) / normal_95th;
  s.dist.a = std::log(mean) - sigma * sigma / 2;
  s.dist.b = sigma;
  s.stream = stream;
  return s;
}

template <quantify::bdd_engine E>
void batch(const char* engine, unsigned threads, int point_runs) {
  const int n = 16;
  bench::pair_chain<E> chain(n);
  auto& [names, bes, ies, bdd, top] = chain;

  auto start = clock_type::now();
  for (int r = 0; r < point_runs; ++r) {
    quantify::visited.clear();
    quantify::quantify_node<E>(bdd, top, bes, ies, names);
  }
  const double point = seconds_since(start) / point_runs;
  const std::size_t nodes = quantify::visited.size();
  quantify::visited.clear();

  start = clock_type::now();
  const evaluation::flat_diagram flat = evaluation::flatten<E>(bdd, top);
  const double flatten_time = seconds_since(start);
  ie_model model;
  model.diagram = &flat;
  model.has_portion = true;
  model.frequency.value = 1.0;
  for (std::size_t v = 0; v < flat.variables.size(); ++v) {
    model.diagram_slot.push_back(static_cast<std::uint32_t>(v));
    model.slots.push_back(lognormal(0.01, v));
  }
  sample_plan plan{1, 10000, false};
  clip_counts clipped;
  for (unsigned t : {1u, threads}) {
    for (std::size_t width : {8, 16, 32, 64}) {
      start = clock_type::now();
      auto f = sample_ie(model, plan, batch_layout{t, width}, clipped);
      const double took = seconds_since(start);
      std::printf(
          "batch  %-8s %zu nodes (%u rows)  %2u thread(s) width %2zu: 10^4 samples %.3f s (+ %.3f "
          "s to "
          "read the diagram)  10^4 point evaluations %.1f s  ratio %.4f\n",
          engine, nodes, flat.rows, t, width, took, flatten_time, 1e4 * point,
          (took + flatten_time) / (1e4 * point));
    }
  }
}

void mcub(unsigned threads) {
  const int events = 1000;
  const std::size_t cutsets = 1000000;
  std::mt19937_64 rng(9);
  ie_model model;
  model.has_mcub = true;
  model.has_portion = true;
  model.frequency.value = 1.0;
  symbol_table names;
  event_table bes;
  for (int e = 0; e < events; ++e) {
    model.slots.push_back(lognormal(1e-3, static_cast<std::uint64_t>(e)));
    bes.insert(names.intern("E" + std::to_string(e)), event_value::of(1e-3));
  }
  cutset_list list;
  for (std::size_t r = 0; r < cutsets; ++r) {
    for (int k = 0; k < 3; ++k) {
      auto e = static_cast<std::uint32_t>(rng() % events);
      model.mcub_items.push_back(e);
      list.add(e);
    }
    list.close_row();
    model.mcub_start.push_back(model.mcub_items.size());
  }
  auto start = clock_type::now();
  quantify::mcub_cutset_quantifier(list, bes, names).quantify();
  const double point = seconds_since(start);
  sample_plan plan{1, 10000, false};
  clip_counts clipped;
  for (unsigned t : {1u, threads}) {
    if (t == 1)
      plan.count = 1000;  // one thread: a tenth, scaled
    else
      plan.count = 10000;
    start = clock_type::now();
    sample_ie(model, plan, batch_layout{t, 64}, clipped);
    double took = seconds_since(start) * (10000.0 / static_cast<double>(plan.count));
    std::printf(
        "mcub   10^6 cut sets  %2u thread(s): 10^4 samples %.2f s%s  (one point MCUB %.3f s)\n", t,
        took, t == 1 ? " (10^3 timed, scaled)" : "", point);
  }
}

/// Writes every BE of `model` as lognormal about its value into `out`.
void write_lognormal_file(const std::string& model, const std::string& out) {
  symbol_table names;
  auto [cutsets, ies, bes] = input::load_json(model, names);
  std::ofstream file(out);
  file << "{\"be\": {";
  bool first = true;
  for (const auto& [be, value] : bes) {
    char mean[64];
    std::snprintf(mean, sizeof mean, "%.17g", read_double(value, names.name(be)));
    file << (first ? "" : ", ") << '"' << names.name(be)
         << "\": {\"lognormal\": {\"mean\": " << mean << ", \"error_factor\": 3}}";
    first = false;
  }
  file << "}}\n";
}

int whole_runs(const std::string& binary, const std::string& model) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "mcsq-sampling-bench";
  fs::create_directories(dir);
  const std::string uncertainty = (dir / "lognormal.json").string();
  write_lognormal_file(model, uncertainty);
  const std::string common = binary + " --json_file " + model +
                             " --mcs_limit 100000000 --no-progress --output_filename " +
                             (dir / "run").string();
  const std::string point = common + " > /dev/null";
  const std::string sampled = common + " --uncertainty " + uncertainty + " > /dev/null";
  for (int round = 0; round < 2; ++round) {
    double took[2];
    for (int k = 0; k < 2; ++k) {
      auto start = clock_type::now();
      if (std::system((k == 0 ? point : sampled).c_str()) != 0) {
        std::fprintf(stderr, "the run failed: %s\n", (k == 0 ? point : sampled).c_str());
        return 1;
      }
      took[k] = seconds_since(start);
    }
    std::printf("run    %s: point run %.2f s, with 10^4 samples %.2f s, ratio %.2f\n",
                model.c_str(), took[0], took[1], took[1] / took[0]);
  }
  fs::remove_all(dir);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "run") return whole_runs(argv[2], argv[3]);
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : sampling_threads();
  if (threads == 0) threads = 1;
#ifdef MCSQ_CUDD_BUILT
  batch<quantify::cudd_engine>("CUDD", threads, 20);
#endif
  batch<quantify::buddy_engine>("BuDDy", threads, 20);
  mcub(threads);
}
