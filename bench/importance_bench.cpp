// Times whole runs of mcsq with and without --importance, each run in a
// process of its own, console output to /dev/null, best of REPEATS:
//
//   importance_bench MCSQ [REPEATS=3] [DIR=.] [MODEL...]
//
// With MODEL names, only those models run.
// Five models of 10^5 cut sets, written to DIR:
//   - mcub, mcub_5k: bench/generate_model's model (8 IEs, 50,000 and 5,000
//     BEs), limit 0, so every cut set goes to the MCUB;
//   - plant: 40 IEs over plant-shaped cut sets (the shape of the construction
//     benchmark: neighbouring systems, trains of systems two apart, whole
//     systems), every cut set to the BDD;
//   - many_ies: bench/generate_model's model over 1,000 IEs (100 cut sets
//     each), every cut set to the BDD; it takes minutes per run;
//   - own_be: 10^5 IEs, each with one cut set of a BE of its own (10^5
//     BEs), limit 0: the importance work must follow each IE's own cut
//     sets; the target is at most 1.5 times the run without the option.
// generate_model is looked for beside this program. Last, in this process,
// the passes over one diagram of 2^21 nodes (the classic bad order of
// X1..X20, Y1..Y20 for the union of the X_i·Y_i): the evaluation against the
// importance passes, per engine.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/importance/bdd_conditionals.h"
#include "analysis/quantify/quantify_node.h"
#include "pair_chain.h"
#ifdef MCSQ_CUDD_BUILT
#include "analysis/engine/cudd_engine.h"
#endif

namespace {

using namespace mcsq;
using namespace mcsq::quantify;

template <engine::bdd_engine E>
void diagram_passes(const char* engine, int n) {
  bench::pair_chain<E> chain(n);
  auto& [names, bes, ies, bdd, top] = chain;
  double evaluation = 1e300, passes = 1e300;
  std::size_t nodes = 0;
  for (int run = 0; run < 3; ++run) {
    node_values memo;
    auto start = std::chrono::steady_clock::now();
    quantify_node<E>(bdd, top, bes, ies, names, memo);
    auto middle = std::chrono::steady_clock::now();
    auto c = importance::bdd_conditionals<E>(bdd, top, bes, ies, names);
    auto end = std::chrono::steady_clock::now();
    nodes = memo.size();
    evaluation = std::min(evaluation, std::chrono::duration<double>(middle - start).count());
    passes = std::min(passes, std::chrono::duration<double>(end - middle).count());
    if (c.size() != bes.size()) std::fprintf(stderr, "%s: conditionals missing\n", engine);
  }
  std::printf("%-6s diagram of %zu nodes: evaluation %.3f s, importance passes %.3f s (%.2f x)\n",
              engine, nodes, evaluation, passes, passes / evaluation);
}

namespace fs = std::filesystem;

/// Seconds of one run of `args` (argv[0] included), or a negative value when
/// it fails.
double timed_run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> words = args;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1.0;
}

/// Plant-shaped cut sets for `ies` IEs, `per_ie` each: IE i has systems of
/// its own, `width` components each, and shares its support systems (the
/// first ten) with every other IE, so that some BEs bear on every IE.
void write_plant_model(const fs::path& file, int ies, int per_ie, int width) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> log_p(-5.0, -1.5);
  std::string text = "{\"ie_data\": {";
  for (int i = 0; i < ies; ++i) {
    text += (i ? ", " : "") + std::string("\"IE-") + std::to_string(i) +
            "\": " + std::to_string(1e-3 * (i + 1));
  }
  text += "}, \"be_data\": {";
  const int support = 10;
  const int own = per_ie / (1 + (width - 1) * (width - 1) + 27) + 1;
  const int systems = support + ies * own;
  for (int b = 0; b < systems * width; ++b) {
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", std::pow(10.0, log_p(rng)));
    text += (b ? ", " : "") + std::string("\"C-") + std::to_string(b) + "\": " + value;
  }
  text += "}, \"cutsets\": [";
  bool first = true;
  auto row = [&](int ie, std::initializer_list<int> parts) {
    text += first ? "\n[" : ",\n[";
    first = false;
    text += "\"IE-" + std::to_string(ie) + "\"";
    for (int c : parts) text += ", \"C-" + std::to_string(c) + "\"";
    text += "]";
  };
  for (int i = 0; i < ies; ++i) {
    // The IE's chain of systems: its support systems, then its own ones.
    std::vector<int> chain;
    for (int s = 0; s < support; ++s) chain.push_back(s);
    for (int s = 0; s < own; ++s) chain.push_back(support + i * own + s);
    int made = 0;
    for (std::size_t s = 0; s < chain.size() && made < per_ie; ++s) {
      auto comp = [&](std::size_t sys, int k) { return chain[sys] * width + k; };
      row(i, {comp(s, width - 1)});
      ++made;
      for (int a = 0; a + 1 < width && s + 1 < chain.size() && made < per_ie; ++a) {
        for (int b = 0; b + 1 < width && made < per_ie; ++b, ++made)
          row(i, {comp(s, a), comp(s + 1, b)});
      }
      for (int a = 0; a < 3 && s + 4 < chain.size() && made < per_ie; ++a) {
        for (int b = 0; b < 3 && made < per_ie; ++b) {
          for (int c = 0; c < 3 && made < per_ie; ++c, ++made) {
            row(i, {comp(s, a), comp(s + 2, b), comp(s + 4, c)});
          }
        }
      }
    }
  }
  text += "\n]}\n";
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out)) {
    std::perror(file.c_str());
    std::exit(1);
  }
}

/// `n` IEs, each with a single cut set of a BE of its own: the importance
/// work of an IE must follow its own cut sets, not the n BEs of the table.
void write_own_be_model(const fs::path& file, int n) {
  std::string ies, bes, cutsets;
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    ies += (i ? ", \"IE-" : "\"IE-") + k + "\": 0.5";
    bes += (i ? ", \"BE-" : "\"BE-") + k + "\": 0.001";
    cutsets += (i ? ", [\"IE-" : "[\"IE-") + k + "\", \"BE-" + k + "\"]";
  }
  std::string text =
      "{\"ie_data\": {" + ies + "}, \"be_data\": {" + bes + "}, \"cutsets\": [" + cutsets + "]}\n";
  std::FILE* out = std::fopen(file.c_str(), "w");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out)) {
    std::perror(file.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MCSQ [REPEATS=3] [DIR=.] [MODEL...]\n", argv[0]);
    return 2;
  }
  const std::string mcsq = fs::absolute(argv[1]);
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path dir = argc > 3 ? fs::path(argv[3]) : fs::current_path();
  const std::string generator = fs::canonical("/proc/self/exe").parent_path() / "generate_model";

  struct model {
    const char* name;
    std::string limit;
  };
  const model models[] = {{"mcub", "0"},
                          {"mcub_5k", "0"},
                          {"plant", "100000"},
                          {"many_ies", "100000"},
                          {"own_be", "0"}};
  for (const auto& m : models) {
    if (argc > 4 && std::find_if(argv + 4, argv + argc, [&](const char* a) {
                      return std::string(a) == m.name;
                    }) == argv + argc) {
      continue;
    }
    const fs::path file = dir / (std::string(m.name) + ".json");
    if (std::string(m.name) == "plant") {
      write_plant_model(file, 40, 2500, 8);
    } else if (std::string(m.name) == "own_be") {
      write_own_be_model(file, 100000);
    } else {
      const std::string name = m.name;
      const char* ies = name == "many_ies" ? "1000" : "8";
      const char* bes = name == "mcub_5k" ? "5000" : "50000";
      if (timed_run({generator, file, "100000", ies, bes, "1"}) < 0) {
        std::fprintf(stderr, "cannot run %s\n", generator.c_str());
        return 1;
      }
    }
    const std::string outname = (dir / (std::string(m.name) + ".out")).string();
    double best[2] = {1e300, 1e300};
    for (int r = 0; r < repeats; ++r) {
      for (int with = 0; with < 2; ++with) {
        std::vector<std::string> args{mcsq,    "--json_file",       file,   "--mcs_limit",
                                      m.limit, "--output_filename", outname};
        if (with) args.push_back("--importance");
        double t = timed_run(args);
        if (t < 0) {
          std::fprintf(stderr, "%s: the run failed\n", m.name);
          return 1;
        }
        best[with] = std::min(best[with], t);
      }
    }
    std::printf("%-9s limit %-6s without %8.3f s   with --importance %8.3f s   ratio %.3f\n",
                m.name, m.limit.c_str(), best[0], best[1], best[1] / best[0]);
    std::fflush(stdout);
  }
  diagram_passes<engine::buddy_engine>("buddy", 20);
#ifdef MCSQ_CUDD_BUILT
  diagram_passes<engine::cudd_engine>("cudd", 20);
#endif
}
