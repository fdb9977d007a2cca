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
//   lists   for each cut-set file, every cut set in the BDD, on each engine:
//           the point run's build and evaluation, the diagram's nodes and
//           those of its sifted copy, and the batch evaluation in ns per node
//           and sample, on one core and on all, of the run's diagram and of
//           the copy (the values drawn beforehand, so the evaluation alone is
//           timed); then 10^5 samples of the copy with every BE lognormal
//           (error factor 3), each drawing its own or all sharing one, draws
//           included, on one core and on all; last, one line of these in ns
//           per node and sample beside the point run's evaluation (timed
//           over 50 ms of repeats).
// Usage: sampling_bench [threads]   (default: every CPU the process may use)
//        sampling_bench run MCSQ CUTSET_FILE   (the file unpacked, e.g.
//          zcat /work/shared/models/edf9204.json.gz > /tmp/edf9204.json)
//        sampling_bench lists CUTSET_FILE...   (unpacked, as above)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/evaluation/batch_evaluation.h"
#include "analysis/evaluation/flat_diagram.h"
#include "analysis/evaluation/flat_sifting.h"
#include "analysis/input/load_json.h"
#include "analysis/input/preprocess.h"
#include "analysis/partition/split_mcs_standard.h"
#include "analysis/quantify/create_bdd.h"
#include "analysis/quantify/mcub_cutset_quantifier.h"
#include "analysis/quantify/quantify_node.h"
#include "analysis/uncertainty/ie_sampler.h"
#include "analysis/uncertainty/sampling_run.h"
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

template <engine::bdd_engine E>
void batch(const char* engine, unsigned threads, int point_runs) {
  const int n = 16;
  bench::pair_chain<E> chain(n);
  auto& [names, bes, ies, bdd, top] = chain;

  std::size_t nodes = 0;
  auto start = clock_type::now();
  for (int r = 0; r < point_runs; ++r) {
    quantify::node_values memo;
    quantify::quantify_node<E>(bdd, top, bes, ies, names, memo);
    nodes = memo.size();
  }
  const double point = seconds_since(start) / point_runs;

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

/// The batch evaluation alone of `samples` samples of `d` on `threads`
/// threads (each its own table and values, drawn once beforehand): wall
/// nanoseconds per node and sample, the best of three.
double evaluation_ns(const evaluation::flat_diagram& d, std::uint64_t samples, unsigned threads) {
  constexpr std::size_t width = 256;
  std::vector<std::uint32_t> slot(d.variables.size());
  for (std::uint32_t v = 0; v < slot.size(); ++v) slot[v] = v;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 0.02);
  std::vector<double> values(std::max<std::size_t>(1, slot.size()) * width);
  for (double& v : values) v = unit(rng);
  const std::uint64_t batches = samples / width;
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> sink{0};
    auto work = [&] {
      std::vector<double> rows(d.rows * width);
      double sum = 0.0;
      while (next.fetch_add(1) < batches) {
        sum += *evaluation::evaluate_batch(d, slot.data(), values.data(), width, rows.data());
      }
      sink += sum > 0.0;
    };
    auto start = clock_type::now();
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& h : helpers) h.join();
    best = std::min(best, seconds_since(start));
  }
  return 1e9 * best / (static_cast<double>(d.nodes.size()) * static_cast<double>(batches * width));
}

template <engine::bdd_engine E>
void list_figures(const char* engine, const std::string& path, unsigned threads) {
  symbol_table names;
  auto [cutsets, ies, bes] = input::load_json(path, names);
  auto [sub_map, new_bes, new_mcs] = input::preprocess(std::move(bes), cutsets, names);
  auto [bdd_map, mcub_map, be_list] =
      partition::split_mcs_standard(ies, new_bes, new_mcs, static_cast<double>(new_mcs.size()));
  for (auto& [ie, cuts] : bdd_map) {
    // The construction's lines go to /dev/null.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    auto start = clock_type::now();
    auto [bdd, top] = quantify::create_bdd<E>(cuts, be_list, names, names.name(ie));
    const double build = seconds_since(start);
    start = clock_type::now();
    const double p = quantify::quantify_node<E>(bdd, top, new_bes, ies, names);
    double evaluate = seconds_since(start);
    // The point evaluation again until it has taken 50 ms, for a figure
    // above the clock's resolution.
    int point_runs = 1;
    for (start = clock_type::now(); seconds_since(start) < 0.05; ++point_runs) {
      quantify::quantify_node<E>(bdd, top, new_bes, ies, names);
    }
    evaluate = seconds_since(start) / (point_runs - 1);
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);

    const evaluation::flat_diagram d = evaluation::flatten<E>(bdd, top);
    start = clock_type::now();
    const std::uint64_t samples = 100000;
    const evaluation::sifting_result full = evaluation::sifted(d, UINT64_MAX);
    const double sift = seconds_since(start);
    // As the run sifts before 10^5 samples.
    start = clock_type::now();
    const evaluation::sifting_result s =
        evaluation::sifted(d, sifting_budget(d.nodes.size(), samples));
    const double sift_run = seconds_since(start);
    std::printf(
        "%-10s %-6s p %.17g  point run: build %.3f s, evaluation %.3f s (%.1f ns/node)\n"
        "    nodes %zu, sifted %zu (%.3f s, %.1f ns per node visit); before 10^5 samples %zu (%.3f "
        "s)\n"
        "    evaluation ns per node and sample: run's diagram %.3f on 1 core, %.3f on %u;"
        " sifted %.3f on 1 core, %.3f on %u\n",
        path.substr(path.find_last_of('/') + 1).c_str(), engine, p, build, evaluate,
        1e9 * evaluate / static_cast<double>(std::max<std::size_t>(1, d.nodes.size())),
        d.nodes.size(), full.nodes_after, sift,
        1e9 * sift / static_cast<double>(std::max<std::uint64_t>(1, full.work)), s.nodes_after,
        sift_run, evaluation_ns(d, samples / 10, 1), evaluation_ns(d, samples / 10, threads),
        threads, evaluation_ns(s.diagram, samples, 1), evaluation_ns(s.diagram, samples, threads),
        threads);

    // Whole samplings of the copy, draws included.
    double per_node[2][2];  // [shared][all cores]
    for (bool shared : {false, true}) {
      ie_model model;
      model.diagram = &s.diagram;
      model.has_portion = true;
      model.frequency.value = 1.0;
      for (std::size_t v = 0; v < s.diagram.variables.size(); ++v) {
        model.diagram_slot.push_back(static_cast<std::uint32_t>(shared ? 0 : v));
        if (!shared || v == 0) {
          const symbol be = names.find(s.diagram.variables[v]);
          model.slots.push_back(
              lognormal(read_double(*new_bes.find(be), names.name(be)), shared ? 0 : v));
        }
      }
      const sample_plan plan{1, samples, false};
      clip_counts clipped;
      double took[2];
      for (int k = 0; k < 2; ++k) {
        start = clock_type::now();
        sample_ie(model, plan, batch_layout{k == 0 ? 1 : threads, 256}, clipped);
        took[k] = seconds_since(start);
      }
      std::printf(
          "    10^5 samples, %s: %.3f s on 1 core, %.3f s on %u (%.2f, %.3f ns per node and "
          "sample)\n",
          shared ? "one shared lognormal" : "independent lognormals", took[0], took[1], threads,
          1e9 * took[0] / (static_cast<double>(s.nodes_after) * samples),
          1e9 * took[1] / (static_cast<double>(s.nodes_after) * samples));
      for (int k = 0; k < 2; ++k) {
        per_node[shared][k] = 1e9 * took[k] / (static_cast<double>(s.nodes_after) * samples);
      }
    }
    std::printf(
        "    ns per node and sample: point run %.1f (1 core); sampling, draws included: "
        "independent %.3f on 1 core, %.3f on %u; shared %.3f on 1 core, %.3f on %u\n",
        1e9 * evaluate / static_cast<double>(std::max<std::size_t>(1, d.nodes.size())),
        per_node[0][0], per_node[0][1], threads, per_node[1][0], per_node[1][1], threads);
  }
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
  if (argc >= 2 && std::string(argv[1]) == "lists") {
    const unsigned all = sampling_threads();
    for (int a = 2; a < argc; ++a) {
#ifdef MCSQ_CUDD_BUILT
      list_figures<engine::cudd_engine>("CUDD", argv[a], all);
#endif
      list_figures<engine::buddy_engine>("BuDDy", argv[a], all);
    }
    return 0;
  }
  unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : sampling_threads();
  if (threads == 0) threads = 1;
#ifdef MCSQ_CUDD_BUILT
  batch<engine::cudd_engine>("CUDD", threads, 20);
#endif
  batch<engine::buddy_engine>("BuDDy", threads, 20);
  mcub(threads);
}
