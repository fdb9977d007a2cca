// Times the MCUB of ten million cut sets over five thousand basic events, two
// to four events each, values drawn from a fixed seed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/number_text.h"
#include "analysis/common/symbol_table.h"
#include "analysis/quantify/mcub_cutset_quantifier.h"

// Builds one synthetic cut-set list and its event table in memory, then calls quantify() five
// times on the same quantifier and prints the last result with the shortest time. Filling the list
// and constructing the quantifier stay outside the timed span.
int main() {
  using namespace mcsq;
  constexpr std::size_t cutsets = 10'000'000;
  constexpr int events = 5000;

  std::mt19937_64 rng(7);
  symbol_table names;
  event_table bes;
  // The exponent is uniform, so probabilities spread evenly over the decades from 1e-6 to 1e-2; a
  // draw of -3 gives 0.001.
  std::uniform_real_distribution<double> log_p(-6.0, -2.0);
  for (int k = 0; k < events; ++k) {
    symbol s = names.intern("BE-" + std::to_string(k));
    bes.insert(s, event_value::of(std::pow(10.0, log_p(rng))));
  }
  cutset_list list;
  // Sizes 2, 3 and 4 are equally likely, so about 30 million elements are expected.
  list.reserve(cutsets, cutsets * 3);
  std::uniform_int_distribution<int> size(2, 4);
  // Draws serve directly as symbols, which relies on the names interned above being numbered 0 to
  // 4999.
  std::uniform_int_distribution<symbol> event(0, events - 1);
  for (std::size_t c = 0; c < cutsets; ++c) {
    // The size is drawn once per row; events are drawn with replacement, so one can repeat within
    // a row.
    for (int k = size(rng); k > 0; --k) list.add(event(rng));
    list.close_row();
  }

  quantify::mcub_cutset_quantifier mcub(list, bes, names);
  double best = 1e300, result = 0.0;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    result = mcub.quantify();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  std::printf("mcub of %zu cut sets (%zu events): %s in %.3f s (best of 5)\n", list.size(),
              list.elements().size(), double_text(result).c_str(), best);
}
