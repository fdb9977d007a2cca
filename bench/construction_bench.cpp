// Compares create_bdd on the fallback engine with a plain loop over BuDDy's C
// API doing the same work: the same settings, the same variables in the same
// order, the same AND folds and ORs, and at the same passes the same
// garbage collection (for the node count line) and sifting. What is left is
// the construction's own cost: the position array, the pre-pass, the handle
// counting and the progress bar. Console output goes to /dev/null while timed.
//
// When CUDD is built, create_bdd on the CUDD engine is set against a plain
// loop over CUDD's C API in the same way: a manager at CUDD's defaults with
// automatic sifting, the used names as variables in be_list order, the same
// AND folds and ORs with Cudd_Ref/Cudd_RecursiveDeref.
#include <bdd.h>
#undef bdd_init
#undef bdd_ithvar

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/symbol_table.h"
#include "analysis/quantify/buddy_engine.h"
#include "analysis/quantify/create_bdd.h"
#if MCSQ_CUDD_BUILT
#include <cudd.h>

#include "analysis/quantify/cudd_engine.h"
#endif

namespace {

using namespace mcsq;
using clock_type = std::chrono::steady_clock;

struct workload {
  symbol_table names;
  std::vector<symbol> be_list;
  cutset_list cuts;
};

// A model shaped like a plant's: `systems` systems of `width` components
// each; a cut set fails one component in each of two neighbouring systems,
// one of three trains in each of three systems two apart, or a whole system
// at once. The names stand in the BE table in a shuffled
// order among `declared` names, most of which no cut set uses, so the
// fallback's sifting has work to do. Deterministic: a fixed seed.
workload make_workload(int declared, int systems, int width) {
  workload w;
  std::mt19937_64 rng(42);
  for (int k = 0; k < declared; ++k) w.be_list.push_back(w.names.intern("BE-" + std::to_string(k)));
  // Components stand system by system, shuffled within blocks of three
  // systems, among unused names.
  std::vector<symbol> used(w.be_list.begin(), w.be_list.begin() + systems * width);
  for (std::size_t from = 0; from < used.size(); from += static_cast<std::size_t>(3 * width)) {
    auto to = std::min(used.size(), from + static_cast<std::size_t>(3 * width));
    std::shuffle(used.begin() + static_cast<std::ptrdiff_t>(from),
                 used.begin() + static_cast<std::ptrdiff_t>(to), rng);
  }
  std::vector<symbol> order;
  std::size_t next_used = 0, next_unused = used.size();
  std::bernoulli_distribution take_used(static_cast<double>(used.size()) / declared);
  while (order.size() < w.be_list.size()) {
    bool pick = next_unused == w.be_list.size() || (next_used < used.size() && take_used(rng));
    order.push_back(pick ? used[next_used++] : w.be_list[next_unused++]);
  }
  std::vector<symbol> component_of = used;
  w.be_list = std::move(order);
  auto component = [&](int system, int k) {
    return component_of[static_cast<std::size_t>(system * width + k)];
  };
  for (int s = 0; s < systems; ++s) {
    // A common-cause failure of the whole system.
    w.cuts.add(component(s, width - 1));
    w.cuts.close_row();
    for (int a = 0; a + 1 < width && s + 1 < systems; ++a) {
      for (int b = 0; b + 1 < width; ++b) {
        w.cuts.add(component(s, a));
        w.cuts.add(component(s + 1, b));
        w.cuts.close_row();
      }
    }
    // Three trains of systems two apart, every combination.
    for (int a = 0; a < 3 && s + 4 < systems; ++a) {
      for (int b = 0; b < 3; ++b) {
        for (int c = 0; c < 3; ++c) {
          w.cuts.add(component(s, a));
          w.cuts.add(component(s + 2, b));
          w.cuts.add(component(s + 4, c));
          w.cuts.close_row();
        }
      }
    }
  }
  return w;
}

// The engine's own settings, repeated here for the plain loop.
void start_buddy() {
  bdd_init(1 << 18, 1 << 16);
  bdd_gbc_hook(nullptr);
  bdd_resize_hook(nullptr);
  bdd_reorder_verbose(0);
  bdd_autoreorder(BDD_REORDER_NONE);
  bdd_setmaxincrease(1 << 26);
  bdd_setminfreenodes(30);
  bdd_setcacheratio(4);
}

struct plain_result {
  double seconds;
  int nodes;
};

plain_result plain_loop(const workload& w) {
  auto start = clock_type::now();
  start_buddy();
  std::vector<int> var_of(w.names.size(), -1);
  std::vector<char> used(w.be_list.size(), 0);
  std::vector<int> place(w.names.size(), -1);
  for (std::size_t p = 0; p < w.be_list.size(); ++p) place[w.be_list[p]] = static_cast<int>(p);
  for (symbol s : w.cuts.elements()) used[static_cast<std::size_t>(place[s])] = 1;
  int vars = 0;
  for (std::size_t p = 0; p < w.be_list.size(); ++p) {
    if (used[p]) var_of[w.be_list[p]] = vars++;
  }
  bdd_setvarnum(vars);

  auto conjunction = [&](std::size_t i) {
    auto row = w.cuts[i];
    int z = bdd_addref(bdd_ithvar(var_of[row[0]]));
    for (std::size_t k = 1; k < row.size(); ++k) {
      int t = bdd_addref(bdd_and(z, bdd_ithvar(var_of[row[k]])));
      bdd_delref(z);
      z = t;
    }
    return z;
  };
  int top = conjunction(0);
  int counter = 0;
  bool blocks = false;
  for (std::size_t i = 1; i < w.cuts.size(); ++i) {
    int z = conjunction(i);
    int t = bdd_addref(bdd_or(top, z));
    bdd_delref(top);
    top = t;
    if (counter == 300) {
      bdd_gbc();
      (void)bdd_getnodenum();
      if (!blocks) {
        bdd_clrvarblocks();
        bdd_varblockall();
        blocks = true;
      }
      bdd_reorder(BDD_REORDER_SIFT);
      counter = 0;
    }
    bdd_delref(z);  // the conjunction in hand lives through the pass, reordering included
    ++counter;
  }
  bdd_gbc();
  int nodes = bdd_getnodenum();
  bdd_delref(top);
  bdd_done();
  return {std::chrono::duration<double>(clock_type::now() - start).count(), nodes};
}

// Runs create_bdd on engine E with the console sent to /dev/null.
template <class E>
double with_create_bdd(const workload& w, std::size_t& nodes) {
  std::cout << std::flush;
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  auto start = clock_type::now();
  {
    auto [bdd, top] = quantify::create_bdd<E>(w.cuts, w.be_list, w.names);
    nodes = bdd.node_count();
  }
  double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  std::cout << std::flush;
  std::fflush(stdout);
  dup2(saved, 1);
  close(null);
  close(saved);
  return seconds;
}

#if MCSQ_CUDD_BUILT
plain_result plain_cudd_loop(const workload& w) {
  auto start = clock_type::now();
  DdManager* dd = Cudd_Init(0, 0, CUDD_UNIQUE_SLOTS, CUDD_CACHE_SLOTS, 0);
  Cudd_AutodynEnable(dd, CUDD_REORDER_SIFT);
  std::vector<int> var_of(w.names.size(), -1);
  std::vector<char> used(w.be_list.size(), 0);
  std::vector<int> place(w.names.size(), -1);
  for (std::size_t p = 0; p < w.be_list.size(); ++p) place[w.be_list[p]] = static_cast<int>(p);
  for (symbol s : w.cuts.elements()) used[static_cast<std::size_t>(place[s])] = 1;
  int vars = 0;
  for (std::size_t p = 0; p < w.be_list.size(); ++p) {
    if (used[p]) {
      var_of[w.be_list[p]] = vars++;
      Cudd_bddNewVar(dd);
    }
  }

  auto conjunction = [&](std::size_t i) {
    auto row = w.cuts[i];
    DdNode* z = Cudd_bddIthVar(dd, var_of[row[0]]);
    Cudd_Ref(z);
    for (std::size_t k = 1; k < row.size(); ++k) {
      DdNode* t = Cudd_bddAnd(dd, z, Cudd_bddIthVar(dd, var_of[row[k]]));
      Cudd_Ref(t);
      Cudd_RecursiveDeref(dd, z);
      z = t;
    }
    return z;
  };
  DdNode* top = conjunction(0);
  for (std::size_t i = 1; i < w.cuts.size(); ++i) {
    DdNode* z = conjunction(i);
    DdNode* t = Cudd_bddOr(dd, top, z);
    Cudd_Ref(t);
    Cudd_RecursiveDeref(dd, top);
    Cudd_RecursiveDeref(dd, z);
    top = t;
  }
  int nodes = static_cast<int>(Cudd_ReadNodeCount(dd));
  Cudd_RecursiveDeref(dd, top);
  Cudd_Quit(dd);
  return {std::chrono::duration<double>(clock_type::now() - start).count(), nodes};
}
#endif

struct shape {
  int declared, systems, width;
};

// create_bdd on engine E against the plain loop over E's library, best of
// `rounds` each, side by side.
template <class E>
void compare(std::span<const shape> shapes, int rounds, plain_result (*plain_loop_of)(const workload&),
             const char* library) {
  for (shape s : shapes) {
    workload w = make_workload(s.declared, s.systems, s.width);
    double best_create = 1e300, best_plain = 1e300;
    std::size_t nodes_create = 0;
    int nodes_plain = 0;
    for (int round = 0; round < rounds; ++round) {
      best_create = std::min(best_create, with_create_bdd<E>(w, nodes_create));
      plain_result plain = plain_loop_of(w);
      best_plain = std::min(best_plain, plain.seconds);
      nodes_plain = plain.nodes;
    }
    std::printf(
        "%6d names, %5d used, %6zu cut sets: create_bdd %.4f s, plain %s loop %.4f s, "
        "ratio %.3f (nodes %zu / %d)\n",
        s.declared, s.systems * s.width, w.cuts.size(), best_create, library, best_plain,
        best_create / best_plain, nodes_create, nodes_plain);
    std::fflush(stdout);
  }
}

}  // namespace

// construction_bench [engines=both|buddy|cudd]
int main(int argc, char** argv) {
  const std::string engines = argc > 1 ? argv[1] : "both";
  const int rounds = 5;
  const shape shapes[] = {{50'000, 20, 8}, {5'000, 40, 8}, {5'000, 12, 40}};
#if MCSQ_CUDD_BUILT
  // The last, wider one: about 12,000 cut sets, where CUDD's own cost shows.
  const shape cudd_shapes[] = {{50'000, 20, 8}, {5'000, 40, 8}, {5'000, 12, 40}, {5'000, 20, 25}};
#endif
  if (engines != "cudd") compare<quantify::buddy_engine>(shapes, rounds, plain_loop, "BuDDy");
#if MCSQ_CUDD_BUILT
  if (engines != "buddy") compare<quantify::cudd_engine>(cudd_shapes, rounds, plain_cudd_loop, "CUDD");
#endif
}
