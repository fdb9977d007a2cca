// Throughput of the BDD engines on their hot paths: the OR of random
// conjunctions (as the construction forms them), a walk over the result (as
// the evaluation does it), and declaring many variables.
//
//   engine_bench [cutsets=100000] [variables=2000] [width=4] [seed=1] [reorder_every=300]
//                [window=40] [engines=both|buddy|cudd]
//
// A cut set takes its events from a window of `window` neighbouring
// variables at a random place (0: from all variables). Cut sets drawn from
// all variables at random have no order that keeps their OR small: a few
// hundred of them already take gigabytes in any engine, unlike the cut sets
// of a real model, whose events cluster by system.
//
// The fallback engine is reordered every `reorder_every` cut sets (0: never),
// as the construction does; CUDD reorders itself unless `reorder_every` is
// negative, which turns all reordering off.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/engine/buddy_engine.h"
#if MCSQ_CUDD_BUILT
#include "analysis/engine/cudd_engine.h"
#endif

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

std::vector<std::string> numbered_names(std::size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "BE-";
    name += std::to_string(i);
    names.push_back(std::move(name));
  }
  return names;
}

template <class E>
void run(const char* engine, long cutsets, int variables, int width, unsigned seed,
         long reorder_every, int window) {
  std::vector<std::string> names = numbered_names(static_cast<std::size_t>(variables));
  std::vector<std::string_view> views(names.begin(), names.end());
  std::mt19937 random(seed);
  if (window <= 0 || window > variables) window = variables;
  std::uniform_int_distribution<int> place(0, variables - window);
  std::uniform_int_distribution<int> offset(0, window - 1);

  auto start = clock_type::now();
  typename E::manager bdd;
  bdd.configure(!E::is_fallback && reorder_every >= 0);
  bdd.declare(views);
  auto top = bdd.false_node();
  std::vector<typename E::node> factors;
  for (long c = 0; c < cutsets; ++c) {
    factors.clear();
    int base = place(random);
    for (int k = 0; k < width; ++k) {
      factors.push_back(bdd.var(static_cast<std::uint32_t>(base + offset(random))));
    }
    auto z = factors[0];
    for (std::size_t k = 1; k < factors.size(); ++k) z = z & factors[k];
    top = top | z;
    if (E::is_fallback && reorder_every > 0 && c > 0 && c % reorder_every == 0) E::reorder(bdd);
  }
  double build = seconds_since(start);

  // Every node once, through high/low/id, as the evaluation's memo walk does.
  start = clock_type::now();
  tsl::hopscotch_map<std::uint64_t, char> seen;
  std::vector<typename E::node> stack{top};
  while (!stack.empty()) {
    auto n = std::move(stack.back());
    stack.pop_back();
    if (n.is_constant() || !seen.emplace(n.id(), 0).second) continue;
    (void)n.var_index();
    stack.push_back(n.low());
    stack.push_back(n.high());
  }
  double walk = seconds_since(start);

  std::printf("%-6s %ld cut sets of %d in windows of %d over %d variables: build %.3f s, "
              "walk %.3f s (%zu nodes)\n",
              engine, cutsets, width, window, variables, build, walk, seen.size());
  std::printf("       %s\n", bdd.text().c_str());

}

template <class E>
void declare_many(std::size_t count) {
  std::vector<std::string> names = numbered_names(count);
  std::vector<std::string_view> views(names.begin(), names.end());
  auto start = clock_type::now();
  typename E::manager wide;
  wide.declare(views);
  (void)wide.var(static_cast<std::uint32_t>(count - 1));
  std::printf("       declare %zu names: %.3f s\n", count, seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
  long cutsets = argc > 1 ? std::atol(argv[1]) : 100000;
  int variables = argc > 2 ? std::atoi(argv[2]) : 2000;
  int width = argc > 3 ? std::atoi(argv[3]) : 4;
  unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u;
  long reorder_every = argc > 5 ? std::atol(argv[5]) : 300;
  int window = argc > 6 ? std::atoi(argv[6]) : 40;
  std::string engines = argc > 7 ? argv[7] : "both";
  if (engines != "cudd") {
    run<mcsq::engine::buddy_engine>("BuDDy", cutsets, variables, width, seed, reorder_every,
                                    window);
    declare_many<mcsq::engine::buddy_engine>(50000);
  }
#if MCSQ_CUDD_BUILT
  if (engines != "buddy") {
    run<mcsq::engine::cudd_engine>("CUDD", cutsets, variables, width, seed, reorder_every, window);
    declare_many<mcsq::engine::cudd_engine>(50000);
  }
#endif
  return 0;
}
