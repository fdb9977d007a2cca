// Times quantify_node on diagrams of about 2^(n+1) nodes: the union of n
// two-event cut sets {X_i, Y_i} in the order X_1..X_n, Y_1..Y_n, the classic
// order that makes the diagram exponential while it stays n·2 levels deep.
// The time per node should stay flat as n grows. Then the batch evaluation
// of the sampling on the same diagrams, in ns per node and sample on one
// core: as it runs now (vectorised, in the batches the sampling takes, then
// the same on a sifted copy) and as it ran before (the same formula in blocks of 8 lanes
// that the compiler left scalar, 16 samples a batch), side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/number_text.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/evaluation/batch_evaluation.h"
#include "analysis/evaluation/flat_diagram.h"
#include "analysis/evaluation/flat_sifting.h"
#include "analysis/quantify/quantify_node.h"
#include "analysis/uncertainty/sampling_run.h"
#include "pair_chain.h"
#ifdef MCSQ_CUDD_BUILT
#include "analysis/engine/cudd_engine.h"
#endif

namespace {

using namespace mcsq;
using namespace mcsq::quantify;

/// The batch evaluation as it was before it was vectorised, kept here to be
/// timed beside the current one.
const double* earlier_batch(const evaluation::flat_diagram& diagram,
                            const std::uint32_t* variable_row, const double* values,
                            std::size_t width, double* rows) {
  std::fill(rows, rows + width, 0.0);
  std::fill(rows + width, rows + 2 * width, 1.0);
  for (const evaluation::flat_diagram::node& n : diagram.nodes) {
    const double* q = values + variable_row[n.variable] * width;
    const double* high = rows + n.high * width;
    const double* low = rows + n.low * width;
    double* out = rows + n.out * width;
    for (std::size_t c = 0; c < width; c += 8) {
      for (std::size_t k = c; k < c + 8; ++k) {
        double complement = 1.0 - q[k];
        out[k] = q[k] * high[k] + complement * low[k];
      }
    }
  }
  return rows + diagram.top * width;
}

/// ns per node and sample of `evaluate` on `d`, `samples` samples in
/// batches of `width`, the best of three.
template <class Evaluate>
double per_node_and_sample(const evaluation::flat_diagram& d, std::size_t width,
                           std::size_t samples, Evaluate evaluate) {
  std::vector<std::uint32_t> slot(d.variables.size());
  for (std::uint32_t v = 0; v < slot.size(); ++v) slot[v] = v;
  std::vector<double> values(std::max<std::size_t>(1, slot.size()) * width);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = 0.001 * static_cast<double>(k % 97);
  std::vector<double> rows(d.rows * width);
  double best = 1e300, sink = 0.0;
  for (int round = 0; round < 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < samples / width; ++b) {
      sink += *evaluate(d, slot.data(), values.data(), width, rows.data());
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  if (sink < 0) std::printf("?");
  return 1e9 * best / (static_cast<double>(d.nodes.size()) * static_cast<double>(samples));
}

/// The batch width the sampling takes for `d` on one thread.
std::size_t width_for(const evaluation::flat_diagram& d, std::size_t samples) {
  return uncertainty::sampling_layout(d.rows, d.nodes.size(), 0, d.variables.size(), 0, samples, 1)
      .width;
}

template <engine::bdd_engine E>
void batches(const char* engine, int n) {
  bench::pair_chain<E> chain(n);
  const evaluation::flat_diagram d = evaluation::flatten<E>(chain.bdd, chain.top);
  const evaluation::sifting_result s = evaluation::sifted(d, UINT64_MAX);
  const std::size_t samples = std::max<std::size_t>(1024, (std::size_t{1} << 27) / d.nodes.size());
  std::printf(
      "%-8s n=%2d  %8zu nodes (%zu rows)  batch ns per node and sample: %.3f now, %.3f before;"
      " sifted copy %zu nodes: %.3f now\n",
      engine, n, d.nodes.size(), static_cast<std::size_t>(d.rows),
      per_node_and_sample(d, width_for(d, samples), samples, evaluation::evaluate_batch),
      per_node_and_sample(d, 16, samples, earlier_batch), s.diagram.nodes.size(),
      per_node_and_sample(s.diagram, width_for(s.diagram, samples),
                          samples * d.nodes.size() / s.diagram.nodes.size(),
                          evaluation::evaluate_batch));
}

template <engine::bdd_engine E>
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
  for (int n : {16, 18, 19, 20}) run<engine::buddy_engine>("buddy", n);
#ifdef MCSQ_CUDD_BUILT
  for (int n : {16, 18, 19, 20}) run<engine::cudd_engine>("cudd", n);
#endif
  for (int n : {8, 12, 16}) batches<engine::buddy_engine>("buddy", n);
#ifdef MCSQ_CUDD_BUILT
  for (int n : {8, 12, 16}) batches<engine::cudd_engine>("cudd", n);
#endif
}
