// Times quantify_node on diagrams of about 2^(n+1) nodes: the union of n
// two-event cut sets {X_i, Y_i} in the order X_1..X_n, Y_1..Y_n, the classic
// order that makes the diagram exponential while it stays n·2 levels deep.
// The time per node should stay flat as n grows.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/number_text.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/quantify/quantify_node.h"
#include "pair_chain.h"
#ifdef MCSQ_CUDD_BUILT
#include "analysis/engine/cudd_engine.h"
#endif

namespace {

using namespace mcsq;
using namespace mcsq::quantify;

template <bdd_engine E>
void run(const char* engine, int n) {
  bench::pair_chain<E> chain(n);
  auto& [names, bes, ies, bdd, top] = chain;

  double best = 1e300, value = 0.0;
  std::size_t nodes = 0;
  for (int run = 0; run < 3; ++run) {
    node_values memo;
    auto start = std::chrono::steady_clock::now();
    value = quantify_node<E>(bdd, top, bes, ies, names, memo);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    nodes = memo.size();
    if (took.count() < best) best = took.count();
  }

  double complement = 1.0;  // the same probability in closed form
  for (int i = 0; i < n; ++i) complement *= 1.0 - 0.001 * (i + 1) * 0.001 * (n + i + 1);
  std::printf("%-8s n=%2d  %8zu nodes  %.3f s  %5.1f ns/node  value %s (closed form %s)\n", engine,
              n, nodes, best, 1e9 * best / static_cast<double>(nodes), double_text(value).c_str(),
              double_text(1.0 - complement).c_str());
}

}  // namespace

int main() {
  for (int n : {16, 18, 19, 20}) run<buddy_engine>("buddy", n);
#ifdef MCSQ_CUDD_BUILT
  for (int n : {16, 18, 19, 20}) run<cudd_engine>("cudd", n);
#endif
}
