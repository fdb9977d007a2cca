// The BDD construction on both engines, side by side with the plain left fold
// over each engine's C API, in one run.
//
//   construction_bench [quick|full|shapes|families|corpus] [--runs] [--limit S]
//                      [--repeat K] [--against DIR]... [FILE.json ...]
//
// "corpus" runs the whole corpus on which the construction's rules are
// measured (doc/construction-rules-measured.md): the given files in three
// BE-table orders and the shape families, whole runs of both engines, and
// with --against the same runs of other builds in turns with this one.
//
// With files it measures those (the real lists: doc/construction.md), each
// also with its `be_data` shuffled and sorted by name, and nothing else.
//
// Without files it generates its lists (plant_model.h): plant-shaped cut-set
// files from 10^3 to 5·10^4 cut sets (full: up to 10^6), each also with its
// BE table shuffled; then complete cut-set lists of redundant trains (small
// diagrams, long lists, as a fault tree quantified without truncation gives),
// the shapes that used to be worst cases (single-event cut sets, one long cut
// set) and random cut sets as a stress case ("shapes": only these). Every cut
// set goes to the BDD.
//
// For each list and engine it reports the construction per phase (build,
// reorder, evaluate; summed over the IEs, in a child of this process, console
// to /dev/null; CUDD reports the processor time of its reorderings, which
// counts both constructions' threads while they run side by side, so its
// split can even show a build below zero), the whole `mcsq` run as a child
// process (wall time, peak memory), and the plain fold of the same cut sets
// in the same variable order: BuDDy without reordering, CUDD with automatic
// group sifting. Each of the three runs in a process of its own, stopped at
// the time limit (60 s, full: 600 s, or --limit S) and reported as
// "> limit". The values of both must agree within 1e-12 relative; a list
// where they do not is flagged.
#include <bdd.h>
#undef bdd_init
#undef bdd_ithvar

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/input/load_json.h"
#include "analysis/input/preprocess.h"
#include "analysis/partition/split_mcs_standard.h"
#include "analysis/quantify/create_bdd.h"
#include "analysis/quantify/quantify_node.h"
#include "bench/plant_model.h"
#include "bench/shape_lists.h"
#if MCSQ_CUDD_BUILT
#include <cudd.h>

#include "analysis/engine/cudd_engine.h"
#endif

namespace {

using namespace mcsq;
using clock_type = std::chrono::steady_clock;

double since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// One list as the driver holds it after the split, all cut sets to the BDD.
struct cut_list {
  std::string label;
  std::string path;  // the cut-set file, empty for lists made in memory
  symbol_table names;
  event_table bes, ies;
  std::vector<symbol> be_list;
  std::vector<std::pair<symbol, cutset_list>> per_ie;
  std::size_t cutsets = 0;
  bool evaluate = true;  // false where the evaluation's nesting allowance is too small
};

cut_list load_list(const std::string& label, const std::string& path) {
  cut_list l;
  l.label = label;
  l.path = path;
  auto [cutsets, ies, bes] = input::load_json(path, l.names);
  auto [sub_map, new_bes, new_mcs] = input::preprocess(std::move(bes), cutsets, l.names);
  l.cutsets = new_mcs.size();
  auto [bdd_map, mcub_map, be_list] =
      partition::split_mcs_standard(ies, new_bes, new_mcs, static_cast<double>(l.cutsets));
  for (auto& [ie, list] : bdd_map) l.per_ie.emplace_back(ie, std::move(list));
  l.bes = std::move(new_bes);
  l.ies = std::move(ies);
  l.be_list = std::move(be_list);
  return l;
}

// The probability of BE Bk of a list made in memory.
double memory_probability(std::size_t k) {
  return 0.001 + 0.01 * static_cast<double>(k % 7);
}

// Writes `text()` to `path` unless the file is there from an earlier run;
// a run stopped halfway leaves no file behind that would pass for whole.
template <class Text>
std::string written_once(const std::string& path, Text text) {
  if (std::filesystem::exists(path)) return path;
  const std::string partial = path + ".partial";
  std::ofstream(partial, std::ios::binary) << text();
  std::filesystem::rename(partial, path);
  return path;
}

// The same list as a cut-set file `path` (once), for whole runs.
std::string written_list(const std::string& path, std::size_t bes,
                         const std::vector<std::vector<std::uint32_t>>& rows) {
  return written_once(path, [&] {
    plant::model m;
    m.ie_names = {"IE"};
    m.ie_f = {1.0};
    for (std::size_t k = 0; k < bes; ++k) {
      m.be_names.push_back("B" + std::to_string(k));
      m.be_p.push_back(memory_probability(k));
    }
    for (const auto& r : rows) m.cutsets.push_back({0, r, 0.0});
    return plant::to_json(m, false);
  });
}

// A list of one initiating event made in memory, BEs B0.. at
// memory_probability.
cut_list memory_list(const std::string& label, std::size_t bes,
                     const std::vector<std::vector<std::uint32_t>>& rows) {
  cut_list l;
  l.label = label;
  for (std::size_t k = 0; k < bes; ++k) {
    symbol s = l.names.intern("B" + std::to_string(k));
    l.bes.insert(s, event_value::of(memory_probability(k)));
    l.be_list.push_back(s);
  }
  symbol ie = l.names.intern("IE");
  l.ies.insert(ie, event_value::of(1.0));
  cutset_list cuts;
  for (const auto& row : rows) {
    for (auto b : row) cuts.add(l.be_list[b]);
    cuts.close_row();
  }
  l.cutsets = cuts.size();
  l.per_ie.emplace_back(ie, std::move(cuts));
  return l;
}

// The variables of one IE's list as create_bdd declares them: the used BEs in
// be_list order, numbered from 0.
struct variables {
  std::vector<int> var_of;  // by symbol, -1 when unused
  std::vector<double> p;    // by variable
};

variables variables_of(const cut_list& l, const cutset_list& cuts) {
  variables v;
  v.var_of.assign(l.names.size(), -1);
  std::vector<char> used(l.names.size(), 0);
  for (symbol s : cuts.elements()) used[s] = 1;
  for (symbol s : l.be_list) {
    if (!used[s] || v.var_of[s] != -1) continue;
    v.var_of[s] = static_cast<int>(v.p.size());
    v.p.push_back(read_double(*l.bes.find(s), l.names.name(s)));
  }
  return v;
}

struct phases {
  double build = 0, reorder = 0, evaluate = 0;
  std::vector<double> values;  // per IE
  double total() const { return build + reorder + evaluate; }
};

// create_bdd and quantify_node on engine E, per IE, the console sent to
// /dev/null.
template <class E>
phases with_create_bdd(const cut_list& l) {
  phases ph;
  std::cout << std::flush;
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  for (const auto& [ie, cuts] : l.per_ie) {
    auto start = clock_type::now();
    auto [bdd, top] = quantify::create_bdd<E>(cuts, l.be_list, l.names, l.names.name(ie));
    double built = since(start);
    ph.reorder += bdd.reordering_seconds();
    ph.build += built - bdd.reordering_seconds();
    start = clock_type::now();
    ph.values.push_back(l.evaluate ? quantify::quantify_node<E>(bdd, top, l.bes, l.ies, l.names) *
                                         read_double(*l.ies.find(ie), l.names.name(ie))
                                   : 0.0);
    ph.evaluate += since(start);
  }
  std::cout << std::flush;
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  return ph;
}

struct fold_result {
  double seconds = 0;
  bool finished = true;
  std::vector<double> values;
};

// The plain left fold over BuDDy's C API without reordering: each cut set's
// conjunction in cut-set order, OR-ed into the top one by one.
double buddy_value(int u, const std::vector<double>& p, std::unordered_map<int, double>& memo) {
  if (u < 2) return u;
  auto hit = memo.find(u);
  if (hit != memo.end()) return hit->second;
  double q = p[static_cast<std::size_t>(bdd_var(u))];
  double v = q * buddy_value(bdd_high(u), p, memo) + (1.0 - q) * buddy_value(bdd_low(u), p, memo);
  memo.emplace(u, v);
  return v;
}

fold_result buddy_fold(const cut_list& l, double limit) {
  fold_result r;
  auto start = clock_type::now();
  for (const auto& [ie, cuts] : l.per_ie) {
    variables v = variables_of(l, cuts);
    bdd_init(1 << 18, 1 << 16);
    bdd_gbc_hook(nullptr);
    bdd_setmaxincrease(1 << 26);
    bdd_setvarnum(std::max<int>(1, static_cast<int>(v.p.size())));
    int top = bdd_addref(0);
    for (std::size_t i = 0; i < cuts.size() && r.finished; ++i) {
      int z = bdd_addref(1);
      std::size_t k = 0;
      for (symbol s : cuts[i]) {
        int t = bdd_addref(bdd_and(z, bdd_ithvar(v.var_of[s])));
        bdd_delref(z);
        z = t;
        if (++k % 256 == 0 && since(start) > limit) r.finished = false;
        if (!r.finished) break;
      }
      int t = bdd_addref(bdd_or(top, z));
      bdd_delref(top);
      bdd_delref(z);
      top = t;
      if (i % 64 == 0 && since(start) > limit) r.finished = false;
    }
    if (r.finished && l.evaluate) {
      std::unordered_map<int, double> memo;
      r.values.push_back(buddy_value(top, v.p, memo) *
                         read_double(*l.ies.find(ie), l.names.name(ie)));
    }
    bdd_delref(top);
    bdd_done();
    if (!r.finished) break;
  }
  r.seconds = since(start);
  return r;
}

#if MCSQ_CUDD_BUILT
double cudd_value(DdManager* dd, DdNode* u, const std::vector<double>& p,
                  std::unordered_map<DdNode*, double>& memo) {
  DdNode* n = Cudd_Regular(u);
  double v;
  if (Cudd_IsConstant(n)) {
    v = 1.0;
  } else if (auto hit = memo.find(n); hit != memo.end()) {
    v = hit->second;
  } else {
    double q = p[Cudd_NodeReadIndex(n)];
    v = q * cudd_value(dd, Cudd_T(n), p, memo) + (1.0 - q) * cudd_value(dd, Cudd_E(n), p, memo);
    memo.emplace(n, v);
  }
  return Cudd_IsComplement(u) ? 1.0 - v : v;
}

// The plain left fold over CUDD's C API at its defaults, with automatic group
// sifting.
fold_result cudd_fold(const cut_list& l, double limit) {
  fold_result r;
  auto start = clock_type::now();
  for (const auto& [ie, cuts] : l.per_ie) {
    variables v = variables_of(l, cuts);
    DdManager* dd = Cudd_Init(0, 0, CUDD_UNIQUE_SLOTS, CUDD_CACHE_SLOTS, 0);
    Cudd_AutodynEnable(dd, CUDD_REORDER_GROUP_SIFT);
    for (std::size_t k = 0; k < v.p.size(); ++k) Cudd_bddNewVar(dd);
    DdNode* top = Cudd_ReadLogicZero(dd);
    Cudd_Ref(top);
    for (std::size_t i = 0; i < cuts.size() && r.finished; ++i) {
      DdNode* z = Cudd_ReadOne(dd);
      Cudd_Ref(z);
      std::size_t k = 0;
      for (symbol s : cuts[i]) {
        DdNode* t = Cudd_bddAnd(dd, z, Cudd_bddIthVar(dd, v.var_of[s]));
        Cudd_Ref(t);
        Cudd_RecursiveDeref(dd, z);
        z = t;
        if (++k % 256 == 0 && since(start) > limit) r.finished = false;
        if (!r.finished) break;
      }
      DdNode* t = Cudd_bddOr(dd, top, z);
      Cudd_Ref(t);
      Cudd_RecursiveDeref(dd, top);
      Cudd_RecursiveDeref(dd, z);
      top = t;
      if (i % 64 == 0 && since(start) > limit) r.finished = false;
    }
    if (r.finished && l.evaluate) {
      std::unordered_map<DdNode*, double> memo;
      r.values.push_back(cudd_value(dd, top, v.p, memo) *
                         read_double(*l.ies.find(ie), l.names.name(ie)));
    }
    Cudd_RecursiveDeref(dd, top);
    Cudd_Quit(dd);
    if (!r.finished) break;
  }
  r.seconds = since(start);
  return r;
}
#endif

struct whole_run {
  double seconds = 0;
  double peak_mb = 0;
  int status = -1;
};

// Moves all `size` bytes through `io` (::read or ::write); false when the
// other end is gone.
template <class Byte, class Io>
bool transfer(int fd, Byte* data, std::size_t size, Io io) {
  auto* p = reinterpret_cast<std::conditional_t<std::is_const_v<Byte>, const char, char>*>(data);
  while (size > 0) {
    const ssize_t n = io(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whole runs are started by a small process forked before the benchmark
// loads anything. A child forked later would share the benchmark's resident
// pages (its lists, the tables of the folds), and Linux keeps them in the
// peak memory of the child even after it has loaded `mcsq`.
class launcher {
 public:
  launcher() {
    // A launcher that died makes a write fail instead of ending the benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    if (pipe(request_) != 0 || pipe(reply_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(request_[1]);
      close(reply_[0]);
      serve();
      _exit(0);
    }
    close(request_[0]);
    close(reply_[1]);
  }
  launcher(const launcher&) = delete;
  launcher& operator=(const launcher&) = delete;
  ~launcher() {
    if (pid_ <= 0) return;
    close(request_[1]);
    close(reply_[0]);
    waitpid(pid_, nullptr, 0);
  }

  // Runs `args` (the program first), console to /dev/null, stopped by
  // SIGALRM after `limit` seconds.
  whole_run run(const std::vector<std::string>& args, unsigned limit) {
    whole_run w;
    if (pid_ <= 0) return w;
    std::string request = std::to_string(limit) + '\0';
    for (const auto& a : args) request += a + '\0';
    const std::size_t size = request.size();
    if (!transfer(request_[1], &size, sizeof size, ::write) ||
        !transfer(request_[1], request.data(), size, ::write) ||
        !transfer(reply_[0], &w, sizeof w, ::read)) {
      w = whole_run{};
    }
    return w;
  }

 private:
  void serve() const {
    std::size_t size = 0;
    while (transfer(request_[0], &size, sizeof size, ::read)) {
      std::string request(size, '\0');
      if (!transfer(request_[0], request.data(), size, ::read)) return;
      std::vector<char*> argv;
      for (std::size_t at = 0; at < size; at += std::strlen(request.data() + at) + 1) {
        argv.push_back(request.data() + at);
      }
      argv.push_back(nullptr);
      const auto limit = static_cast<unsigned>(std::strtoul(argv.front(), nullptr, 10));
      argv.erase(argv.begin());
      whole_run w;
      const auto start = clock_type::now();
      const pid_t pid = fork();
      if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // A pending alarm survives execv.
        alarm(limit);
        execv(argv[0], argv.data());
        _exit(127);
      }
      int status = 0;
      rusage usage{};
      if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        w.seconds = since(start);
        w.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
        w.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (!transfer(reply_[1], &w, sizeof w, ::write)) return;
    }
  }

  int request_[2] = {-1, -1};
  int reply_[2] = {-1, -1};
  pid_t pid_ = -1;
};

launcher* runs = nullptr;

// `binary` on the file with every cut set to the BDD, in a scratch directory,
// console to /dev/null.
whole_run run_binary(const std::string& binary, const cut_list& l, double limit) {
  if (l.path.empty() || !std::filesystem::exists(binary) || runs == nullptr) return {};
  // Of this process alone: two benchmarks at once must not share a results file.
  const std::string out = std::filesystem::temp_directory_path() /
                          ("construction_bench_" + std::to_string(::getpid()) + ".out");
  whole_run w = runs->run({binary, "--json_file", l.path, "--mcs_limit", std::to_string(l.cutsets),
                           "--output_filename", out},
                          static_cast<unsigned>(std::ceil(limit)));
  std::filesystem::remove(out);
  std::filesystem::remove(out + ".csv");
  return w;
}

double worst_relative(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    double scale = std::max(std::fabs(a[k]), std::fabs(b[k]));
    if (scale > 0) worst = std::max(worst, std::fabs(a[k] - b[k]) / scale);
  }
  return worst;
}

std::string binary_dir() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
}

// `numbers()` in a child process stopped after `limit` seconds; nothing when
// it was stopped or failed. BuDDy cannot be stopped inside one operation,
// nor CUDD inside a reordering, so a time limit checked by the work itself
// can be overrun many times.
template <class Numbers>
std::optional<std::vector<double>> in_child(double limit, Numbers numbers) {
  int fd[2];
  if (pipe(fd) != 0) return std::nullopt;
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    alarm(static_cast<unsigned>(std::ceil(limit)));
    const std::vector<double> out = numbers();
    _exit(transfer(fd[1], out.data(), out.size() * sizeof(double), ::write) ? 0 : 1);
  }
  close(fd[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
  close(fd[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  std::vector<double> in(bytes.size() / sizeof(double));
  std::memcpy(in.data(), bytes.data(), in.size() * sizeof(double));
  return in;
}

// with_create_bdd, stopped after `limit` seconds.
template <class E>
std::optional<phases> bounded_create_bdd(const cut_list& l, double limit) {
  const auto in = in_child(limit, [&] {
    const phases ph = with_create_bdd<E>(l);
    std::vector<double> out = {ph.build, ph.reorder, ph.evaluate};
    out.insert(out.end(), ph.values.begin(), ph.values.end());
    return out;
  });
  if (!in || in->size() < 3) return std::nullopt;
  phases ph;
  ph.build = (*in)[0];
  ph.reorder = (*in)[1];
  ph.evaluate = (*in)[2];
  ph.values.assign(in->begin() + 3, in->end());
  return ph;
}

// A fold, stopped after `limit` seconds even inside one operation.
fold_result bounded_fold(fold_result (*fold)(const cut_list&, double), const cut_list& l,
                         double limit) {
  const auto start = clock_type::now();
  const auto in = in_child(limit, [&] {
    const fold_result f = fold(l, limit);
    std::vector<double> out = {f.seconds, f.finished ? 1.0 : 0.0};
    out.insert(out.end(), f.values.begin(), f.values.end());
    return out;
  });
  fold_result f;
  if (!in || in->size() < 2) {
    f.seconds = since(start);
    f.finished = false;
    return f;
  }
  f.seconds = (*in)[0];
  f.finished = (*in)[1] != 0.0;
  f.values.assign(in->begin() + 2, in->end());
  return f;
}

// Times of whole runs and folds taken `repeats` times, one after the other in
// turns, keeping the fastest of each that ended: on a shared machine a single
// time can be twice what the same work takes a minute later. A run or fold
// that was stopped at the limit is not taken again.
int repeats = 1;

template <class E>
void report(const cut_list& l, const char* engine, const std::string& binary,
            fold_result (*fold)(const cut_list&, double), double limit) {
  const std::optional<phases> ph = bounded_create_bdd<E>(l, limit);
  whole_run w = run_binary(binary, l, limit);
  fold_result f = bounded_fold(fold, l, limit);
  for (int k = 1; k < repeats; ++k) {
    if (w.status == 0) {
      const whole_run again = run_binary(binary, l, limit);
      if (again.status == 0 && again.seconds < w.seconds) w = again;
    }
    if (f.finished) {
      fold_result again = bounded_fold(fold, l, limit);
      if (again.finished && again.seconds < f.seconds) f = std::move(again);
    }
  }
  char phase_text[48], fold_text[32], ratio_text[32], run_text[48], value_text[32];
  if (ph) {
    std::snprintf(phase_text, sizeof phase_text, "%8.3f %8.3f %8.3f %8.3f", ph->build, ph->reorder,
                  ph->evaluate, ph->total());
  } else {
    std::snprintf(phase_text, sizeof phase_text, "%8s %8s %8s >%7.0f", "-", "-", "-", limit);
  }
  std::snprintf(fold_text, sizeof fold_text, f.finished ? "%8.3f" : ">%7.0f", f.seconds);
  // The whole run where it ended, else the construction in the child.
  const bool ended = w.status == 0 || ph;
  const double mine = w.status == 0 ? w.seconds : ph ? ph->total() : limit;
  if (ended) {
    std::snprintf(ratio_text, sizeof ratio_text, f.finished ? "%7.4f" : "<%6.4f", mine / f.seconds);
  } else if (f.finished) {
    std::snprintf(ratio_text, sizeof ratio_text, ">%6.4f", mine / f.seconds);
  } else {
    std::snprintf(ratio_text, sizeof ratio_text, "%7s", "-");
  }
  if (w.status == 0) {
    std::snprintf(run_text, sizeof run_text, "%8.3f s %6.0f MB", w.seconds, w.peak_mb);
  } else if (w.status == -1) {
    std::snprintf(run_text, sizeof run_text, "%19s", "-");
  } else if (w.status == 128 + SIGALRM) {
    std::snprintf(run_text, sizeof run_text, ">%7.0f s, stopped", limit);
  } else {
    std::snprintf(run_text, sizeof run_text, "      exit status %d", w.status);
  }
  if (ph && f.finished && l.evaluate) {
    double rel = worst_relative(ph->values, f.values);
    std::snprintf(value_text, sizeof value_text, "%.1e%s", rel, rel > 1e-12 ? " MISMATCH" : "");
  } else {
    std::snprintf(value_text, sizeof value_text, "-");
  }
  std::printf("%-30s %8zu %6zu %-5s %s | %s | %s | %s | %s\n", l.label.c_str(), l.cutsets,
              l.be_list.size(), engine, phase_text, run_text, fold_text, ratio_text, value_text);
  std::fflush(stdout);
}

void compare(const cut_list& l, double limit) {
  const std::string dir = binary_dir();
#if MCSQ_CUDD_BUILT
  report<engine::buddy_engine>(l, "BuDDy", dir + "/mcsq-fallback", buddy_fold, limit);
  report<engine::cudd_engine>(l, "CUDD", dir + "/mcsq", cudd_fold, limit);
#else
  report<engine::buddy_engine>(l, "BuDDy", dir + "/mcsq", buddy_fold, limit);
#endif
}

// One row per list: the whole run on each engine beside the plain CUDD fold
// with automatic group sifting, the fastest of `repeats`, and the worst
// relative difference of either construction's values from the fold's.
void runs_row(const cut_list& l, double limit) {
  const std::string dir = binary_dir();
  auto fastest_run = [&](const std::string& binary) {
    whole_run w = run_binary(binary, l, limit);
    for (int k = 1; k < repeats && w.status == 0; ++k) {
      const whole_run again = run_binary(binary, l, limit);
      if (again.status == 0 && again.seconds < w.seconds) w = again;
    }
    return w;
  };
  auto run_text = [&](const whole_run& w) {
    char text[32];
    if (w.status == 0) {
      std::snprintf(text, sizeof text, "%8.3f %6.0f", w.seconds, w.peak_mb);
    } else {
      std::snprintf(text, sizeof text, ">%7.0f %6s", limit, "-");
    }
    return std::string(text);
  };
#if MCSQ_CUDD_BUILT
  const whole_run fallback = fastest_run(dir + "/mcsq-fallback");
  const whole_run cudd = fastest_run(dir + "/mcsq");
  fold_result f = bounded_fold(cudd_fold, l, limit);
  for (int k = 1; k < repeats && f.finished; ++k) {
    fold_result again = bounded_fold(cudd_fold, l, limit);
    if (again.finished && again.seconds < f.seconds) f = std::move(again);
  }
  const auto on_buddy = bounded_create_bdd<engine::buddy_engine>(l, limit);
  const auto on_cudd = bounded_create_bdd<engine::cudd_engine>(l, limit);
  char fold_text[32], value_text[48];
  std::snprintf(fold_text, sizeof fold_text, f.finished ? "%8.3f" : ">%7.0f", f.seconds);
  double worst = -1;
  if (f.finished && l.evaluate) {
    if (on_buddy) worst = std::max(worst, worst_relative(on_buddy->values, f.values));
    if (on_cudd) worst = std::max(worst, worst_relative(on_cudd->values, f.values));
  } else if (on_buddy && on_cudd && l.evaluate) {
    // No fold to compare with: the two engines with each other ("*").
    worst = worst_relative(on_buddy->values, on_cudd->values);
  }
  if (worst >= 0) {
    std::snprintf(value_text, sizeof value_text, "%.1e%s%s", worst, f.finished ? "" : "*",
                  worst > 1e-12 ? " MISMATCH" : "");
  } else {
    std::snprintf(value_text, sizeof value_text, "-");
  }
  // Within the targets: either run at most the fold or under 0.1 s.
  auto within = [&](const whole_run& w) {
    return w.status == 0 && (w.seconds < 0.1 || (f.finished && w.seconds <= f.seconds));
  };
  std::printf("%-34s %8zu %6zu | %s | %s | %s | %-4s | %s\n", l.label.c_str(), l.cutsets,
              l.be_list.size(), run_text(fallback).c_str(), run_text(cudd).c_str(), fold_text,
              within(fallback) && within(cudd) ? "yes" : "NO", value_text);
#else
  const whole_run fallback = fastest_run(dir + "/mcsq");
  std::printf("%-34s %8zu %6zu | %s |\n", l.label.c_str(), l.cutsets, l.be_list.size(),
              run_text(fallback).c_str());
#endif
  std::fflush(stdout);
}

void runs_header() {
  std::printf("%-34s %8s %6s | %15s | %15s | %8s | %-4s | %s\n", "list", "cut sets", "BEs",
              "fallback run", "CUDD run", "fold", "ok", "values");
  std::printf("%-34s %8s %6s | %15s | %15s | %8s | %-4s | %s\n", "", "", "", "s      MB",
              "s      MB", "CUDD s", "", "rel. diff");
  std::fflush(stdout);
}

// The cut-set file `path` with the members of its `be_data` in another
// order: shuffled (seed 7) or sorted by name, as tools that write their BE
// table in no useful order give it. Written once into `dir`.
std::string reordered_be_data(const std::string& path, const std::string& dir, bool by_name) {
  const std::string out = dir + "/" + std::filesystem::path(path).stem().string() +
                          (by_name ? "_byname" : "_shuffled") + ".json";
  return written_once(out, [&] {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "\"be_data\"";
    std::size_t at = text.find(key);
    at = at == std::string::npos ? at : text.find('{', at);
    if (at == std::string::npos) return text;
    // The members: a name in quotes, a colon, a value up to the next comma
    // or brace outside quotes.
    std::vector<std::pair<std::string, std::string>> members;  // name, whole member
    std::size_t p = at + 1;
    auto skip_string = [&](std::size_t q) {
      for (++q; q < text.size() && text[q] != '"'; ++q) {
        if (text[q] == '\\') ++q;
      }
      return q + 1;
    };
    while (p < text.size() && text[p] != '}') {
      while (p < text.size() &&
             (text[p] == ',' || std::isspace(static_cast<unsigned char>(text[p]))))
        ++p;
      if (p >= text.size() || text[p] == '}') break;
      const std::size_t begin = p;
      const std::size_t name_end = skip_string(p);
      std::size_t q = name_end;
      int depth = 0;
      while (q < text.size() && !(depth == 0 && (text[q] == ',' || text[q] == '}'))) {
        if (text[q] == '"') {
          q = skip_string(q);
          continue;
        }
        if (text[q] == '{' || text[q] == '[') ++depth;
        if (text[q] == '}' || text[q] == ']') --depth;
        ++q;
      }
      members.emplace_back(text.substr(begin, name_end - begin), text.substr(begin, q - begin));
      p = q;
    }
    if (by_name) {
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    } else {
      plant::random_source rng{7};
      for (std::size_t k = members.size(); k > 1; --k)
        std::swap(members[k - 1], members[rng.below(k)]);
    }
    std::string table = "{";
    for (std::size_t k = 0; k < members.size(); ++k) table += (k ? "," : "") + members[k].second;
    return text.substr(0, at) + table + text.substr(p);
  });
}

std::string generated(const std::string& dir, std::size_t cutsets, int systems, int ies,
                      std::uint64_t seed, bool shuffled) {
  const std::string path = dir + "/plant_" + std::to_string(cutsets) + "_" +
                           std::to_string(systems) + "_" + std::to_string(ies) + "_" +
                           std::to_string(seed) + (shuffled ? "_shuffled" : "") + ".json";
  return written_once(path, [&] {
    return plant::to_json(plant::make_model(plant::shape{systems, ies, seed}, cutsets), shuffled,
                          seed);
  });
}

// The shape families' lists, each with its BE table in random and in
// alphabetical order, written once into `dir`: (label, file).
std::vector<std::pair<std::string, std::string>> family_files(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const shapes::shape& sh : shapes::families()) {
    for (bool alphabetical : {false, true}) {
      const std::string label = sh.label + (alphabetical ? "_byname" : "_random");
      files.emplace_back(label, written_once(dir + "/shape_" + label + ".json", [&] {
                           return plant::to_json(sh.list.model(alphabetical, 7), false);
                         }));
    }
  }
  return files;
}

// The BDD frequency (`f1`) of every IE of a results file, in its order.
std::vector<double> bdd_frequencies(const std::string& results) {
  std::vector<double> values;
  std::ifstream in(results);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" f1 = ");
    if (at != std::string::npos) values.push_back(std::strtod(line.c_str() + at + 6, nullptr));
  }
  return values;
}

// The whole runs of the corpus, of one build's binaries.
struct corpus_build {
  std::string dir;
  double total[2] = {0, 0};  // fallback, CUDD: the fastest run of each list, summed
  int stopped[2] = {0, 0};   // runs that did not end (counted at the limit)
  double worst = 0;          // worst relative difference from the first build's values
  bool mismatched = false;   // a run of this build gave other IEs, or none
  double peak_mb[2] = {0, 0};   // the largest peak memory of a run
  std::string peak_list[2];     // and its list
  std::string heavier[2];       // lists that took markedly more memory than on the first build
};

#if MCSQ_CUDD_BUILT
constexpr int corpus_engines = 2;
const char* const corpus_binaries[2] = {"mcsq-fallback", "mcsq"};
#else
constexpr int corpus_engines = 1;
const char* const corpus_binaries[2] = {"mcsq", ""};
#endif

// One row of the corpus: the list `path` in whole runs on every engine of
// every build, `repeats` times in turns (build by build, engine by engine),
// the fastest of each kept; the BDD frequencies of each build and engine
// beside those of the first build on the same engine.
void corpus_row(const std::string& label, const std::string& path,
                std::vector<corpus_build>& builds, double limit) {
  const cut_list l = load_list(label, path);
  const std::string out = std::filesystem::temp_directory_path() /
                          ("construction_bench_" + std::to_string(::getpid()) + ".corpus");
  struct cell {
    whole_run run;
    std::vector<double> values;
  };
  std::vector<std::array<cell, 2>> cells(builds.size());
  for (int k = 0; k < repeats; ++k) {
    for (std::size_t b = 0; b < builds.size(); ++b) {
      for (int e = 0; e < corpus_engines; ++e) {
        cell& c = cells[b][e];
        if (k > 0 && c.run.status != 0) continue;
        const whole_run w =
            runs->run({builds[b].dir + "/" + corpus_binaries[e], "--json_file", path,
                       "--mcs_limit", std::to_string(l.cutsets), "--output_filename", out},
                      static_cast<unsigned>(std::ceil(limit)));
        if (k == 0) {
          c.run = w;
          if (w.status == 0) c.values = bdd_frequencies(out);
        } else if (w.status == 0 && w.seconds < c.run.seconds) {
          c.run = w;
        }
        std::filesystem::remove(out);
        std::filesystem::remove(out + ".csv");
      }
    }
  }
  std::printf("%-34s %8zu %6zu", label.c_str(), l.cutsets, l.be_list.size());
  double worst = 0;
  bool mismatch = false;
  for (std::size_t b = 0; b < builds.size(); ++b) {
    std::printf(" |");
    for (int e = 0; e < corpus_engines; ++e) {
      const cell& c = cells[b][e];
      if (c.run.status == 0) {
        builds[b].total[e] += c.run.seconds;
        if (c.run.peak_mb > builds[b].peak_mb[e]) {
          builds[b].peak_mb[e] = c.run.peak_mb;
          builds[b].peak_list[e] = label;
        }
        // A quarter more and 5 MB more than on the first build.
        const whole_run& base = cells[0][e].run;
        if (b > 0 && base.status == 0 && c.run.peak_mb > 1.25 * base.peak_mb &&
            c.run.peak_mb > base.peak_mb + 5) {
          char text[96];
          std::snprintf(text, sizeof text, "%s%s %.0f -> %.0f MB",
                        builds[b].heavier[e].empty() ? "" : ", ", label.c_str(), base.peak_mb,
                        c.run.peak_mb);
          builds[b].heavier[e] += text;
        }
        std::printf(" %8.3f", c.run.seconds);
      } else {
        builds[b].total[e] += limit;
        ++builds[b].stopped[e];
        std::printf(" >%7.0f", limit);
      }
      const std::vector<double>& first = cells[0][e].values;
      if (b == 0 || cells[0][e].run.status != 0 || c.run.status != 0) continue;
      if (c.values.size() != first.size() || first.empty()) {
        mismatch = builds[b].mismatched = true;
        continue;
      }
      const double rel = worst_relative(c.values, first);
      builds[b].worst = std::max(builds[b].worst, rel);
      worst = std::max(worst, rel);
    }
  }
  if (builds.size() > 1) {
    std::printf(" | %.1e%s", worst, mismatch || worst > 1e-12 ? " MISMATCH" : "");
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The corpus: each of `files` in its own BE-table order, shuffled and sorted
// by name, then the shape families, every cut set to the BDD; one row per
// list, then the total of each build and engine.
void corpus(const std::vector<std::string>& files, std::vector<corpus_build>& builds,
            const std::string& dir, double limit) {
  for (std::size_t b = 0; b < builds.size(); ++b) {
    std::printf("build %zu: %s\n", b + 1, builds[b].dir.c_str());
  }
  std::printf("%-34s %8s %6s", "list", "cut sets", "BEs");
  for (std::size_t b = 0; b < builds.size(); ++b) {
    std::printf(" | %8s %8s", ("fb " + std::to_string(b + 1) + " s").c_str(),
                corpus_engines == 2 ? ("CUDD " + std::to_string(b + 1) + " s").c_str() : "");
  }
  std::printf("%s\n", builds.size() > 1 ? " | values vs build 1" : "");
  std::fflush(stdout);
  for (const auto& file : files) {
    corpus_row(std::filesystem::path(file).stem(), file, builds, limit);
    for (bool by_name : {false, true}) {
      const std::string variant = reordered_be_data(file, dir, by_name);
      corpus_row(std::filesystem::path(variant).stem(), variant, builds, limit);
    }
  }
  for (const auto& [label, path] : family_files(dir)) corpus_row(label, path, builds, limit);
  for (std::size_t b = 0; b < builds.size(); ++b) {
    for (int e = 0; e < corpus_engines; ++e) {
      std::printf("total build %zu %-8s %9.3f s", b + 1, e == 0 ? "fallback" : "CUDD",
                  builds[b].total[e]);
      if (builds[b].stopped[e] > 0) {
        std::printf(" (%d runs stopped at the limit, counted at it)", builds[b].stopped[e]);
      }
      std::printf(", largest peak %.0f MB (%s)\n", builds[b].peak_mb[e],
                  builds[b].peak_list[e].c_str());
      if (b > 0 && !builds[b].heavier[e].empty()) {
        std::printf("  more memory than build 1 (> 1.25x): %s\n", builds[b].heavier[e].c_str());
      }
    }
    if (b > 0) {
      const bool bad = builds[b].mismatched || builds[b].worst > 1e-12;
      std::printf("values build %zu vs build 1: worst relative difference %.1e%s\n", b + 1,
                  builds[b].worst, bad ? " MISMATCH" : "");
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  launcher whole_runs;
  runs = &whole_runs;
  std::string mode = "quick";
  std::vector<std::string> files;
  double limit_asked = 0;
  bool runs_table = false;
  std::vector<corpus_build> builds(1);
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg == "-h" || arg == "--help") {
      std::printf(
          "usage: construction_bench [quick|full|shapes|families|corpus] [--runs] [--limit S]\n"
          "                          [--repeat K] [--against DIR]... [FILE...]\n\n"
          "Builds every list's diagram on each engine and times it side by side with the plain\n"
          "left fold of its cut sets on the same engine, and with a whole mcsq run.\n"
          "  quick   generated plant lists up to 50,000 cut sets, 60 s a measurement (default)\n"
          "  full    also lists of 200,000 to 10^6 cut sets, 600 s a measurement\n"
          "  --limit S  the time after which a construction, a run or a fold is stopped\n"
          "  --repeat K  each whole run and fold K times in turns, the fastest reported\n"
          "  shapes  only the lists of particular shapes (trains, long cut sets)\n"
          "  families  the simple shapes of fault trees (disjoint cut sets, redundant pairs,\n"
          "          2-of-3 voting, ladders, trains on shared supports), each with its BE table\n"
          "          in random and in alphabetical order: one row per file, both engines'\n"
          "          whole runs beside the plain CUDD fold with automatic group sifting\n"
          "  --runs  with FILEs: that one-row table, for each file and its two reorderings\n"
          "  corpus  each FILE in its own BE-table order, shuffled and sorted by name, then\n"
          "          the shape families: whole runs on both engines, one row per list and the\n"
          "          total per engine; with --against DIR (repeatable) the same runs of the\n"
          "          build in DIR too, in turns with this one, and each run's BDD frequencies\n"
          "          beside this build's\n"
          "  FILE    cut-set files to measure instead, each also with its be_data shuffled\n"
          "          and sorted by name\n");
      return 0;
    }
    if (arg == "--runs") {
      runs_table = true;
    } else if (arg == "--against" && a + 1 < argc) {
      builds.push_back({});
      builds.back().dir = argv[++a];
      if (!std::filesystem::exists(builds.back().dir + "/" + corpus_binaries[0])) {
        std::fprintf(stderr, "construction_bench: no %s in %s\n", corpus_binaries[0],
                     builds.back().dir.c_str());
        return 2;
      }
    } else if (arg == "quick" || arg == "full" || arg == "shapes" || arg == "families" ||
               arg == "corpus") {
      mode = arg;
    } else if (arg == "--repeat" && a + 1 < argc) {
      repeats = std::atoi(argv[++a]);
      if (repeats < 1) {
        std::fprintf(stderr, "construction_bench: --repeat takes a count of 1 or more\n");
        return 2;
      }
    } else if (arg == "--limit" && a + 1 < argc) {
      limit_asked = std::strtod(argv[++a], nullptr);
      if (!(limit_asked > 0)) {
        std::fprintf(stderr, "construction_bench: --limit takes a number of seconds above 0\n");
        return 2;
      }
    } else {
      files.push_back(arg);
    }
  }
  const double limit = limit_asked > 0 ? limit_asked : mode == "full" ? 600.0 : 60.0;
  const std::string dir = (std::filesystem::temp_directory_path() / "mcsq_bench_models").string();
  std::filesystem::create_directories(dir);
  if (mode == "corpus") {
    builds.front().dir = binary_dir();
    corpus(files, builds, dir, limit);
    return 0;
  }
  if (mode == "families" || runs_table) {
    runs_header();
    for (const auto& file : files) {
      runs_row(load_list(std::filesystem::path(file).stem(), file), limit);
      for (bool by_name : {false, true}) {
        const std::string variant = reordered_be_data(file, dir, by_name);
        runs_row(load_list(std::filesystem::path(variant).stem(), variant), limit);
      }
    }
    if (!files.empty()) return 0;
    for (const auto& [label, path] : family_files(dir)) runs_row(load_list(label, path), limit);
    return 0;
  }
  std::printf("%-30s %8s %6s %-5s %8s %8s %8s %8s | %19s | %8s | %7s | %s\n", "list", "cut sets",
              "BEs", "eng.", "build", "reorder", "eval", "total", "whole mcsq run", "fold", "ratio",
              "values");
  std::printf("%-30s %8s %6s %-5s %8s %8s %8s %8s | %19s | %8s | %7s | %s\n", "", "", "used", "",
              "s", "s", "s", "s", "wall, peak memory", "s", "run/fold", "rel. diff");
  std::fflush(stdout);
  // Generated plant models and the variants of the given files are written
  // once into a cache directory (`dir`).
  // The given files, each also with its BE table shuffled and sorted by name.
  for (const auto& file : files) {
    compare(load_list(std::filesystem::path(file).filename(), file), limit);
    for (bool by_name : {false, true}) {
      const std::string variant = reordered_be_data(file, dir, by_name);
      compare(load_list(std::filesystem::path(variant).filename(), variant), limit);
    }
  }
  if (!files.empty()) return 0;

  struct model_case {
    std::size_t cutsets;
    int systems, ies;
    std::uint64_t seed;
  };
  std::vector<model_case> models = {{1'000, 10, 2, 1},
                                    {5'000, 14, 3, 2},
                                    {14'000, 16, 4, 3},
                                    {20'000, 24, 2, 4},
                                    {50'000, 18, 4, 5}};
  if (mode == "full") {
    models.push_back({200'000, 20, 4, 7});
    models.push_back({423'000, 26, 4, 8});
    models.push_back({1'000'000, 24, 6, 9});
  }
  if (mode == "shapes") models.clear();
  for (bool shuffled : {false, true}) {
    for (const model_case& m : models) {
      std::string path = generated(dir, m.cutsets, m.systems, m.ies, m.seed, shuffled);
      std::string label = "plant " + std::to_string(m.cutsets) + (shuffled ? " shuffled" : "");
      compare(load_list(label, path), limit);
    }
  }

  // Complete minimal cut-set lists, like those of a published fault tree
  // quantified without truncation: k redundant trains, each failing by any
  // of its m components, so every choice of one component per train, written
  // in falling frequency. Their diagrams are small (a chain per train); the
  // cost is the length of the list.
  for (auto [trains, components] : {std::pair{4u, 11u}, std::pair{4u, 17u}, std::pair{4u, 25u}}) {
    const std::size_t bes = trains * components;
    std::vector<std::vector<std::uint32_t>> rows(1);
    for (std::uint32_t t = 0; t < trains; ++t) {
      std::vector<std::vector<std::uint32_t>> longer;
      for (const auto& row : rows) {
        for (std::uint32_t c = 0; c < components; ++c) {
          longer.push_back(row);
          longer.back().push_back(t * components + c);
        }
      }
      rows = std::move(longer);
    }
    auto frequency = [&](const std::vector<std::uint32_t>& row) {
      double f = 1.0;
      for (auto b : row) f *= memory_probability(b);
      return f;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const auto& a, const auto& b) { return frequency(a) > frequency(b); });
    const std::string name = "trains_" + std::to_string(trains) + "_" + std::to_string(components);
    compare(load_list(std::to_string(trains) + " trains of " + std::to_string(components) +
                          ", all " + std::to_string(rows.size()),
                      written_list(dir + "/" + name + ".json", bes, rows)),
            limit);
  }

  // Shapes that used to be worst cases, and random cut sets.
  {
    std::vector<std::vector<std::uint32_t>> rows;
    for (std::uint32_t k = 0; k < 3000; ++k) rows.push_back({k});
    compare(memory_list("3000 single events", 3000, rows), limit);
  }
  {
    std::vector<std::vector<std::uint32_t>> rows(1);
    for (std::uint32_t k = 0; k < 100'000; ++k) rows[0].push_back(k);
    cut_list l = memory_list("one cut set of 100000", 100'000, rows);
    l.evaluate = false;  // deeper than the evaluation's nesting allowance
    compare(l, limit);
  }
  {
    plant::random_source rng{11};
    std::vector<std::vector<std::uint32_t>> rows;
    for (int k = 0; k < 2000; ++k) {
      std::vector<std::uint32_t> row;
      for (int e = rng.between(1, 5); e > 0; --e)
        row.push_back(static_cast<std::uint32_t>(rng.next() % 120));
      rows.push_back(row);
    }
    compare(memory_list("random 2000 over 120 (stress)", 120, rows), limit);
  }
}
