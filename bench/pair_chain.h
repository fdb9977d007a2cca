#pragma once

// The diagram the evaluation benchmarks share: the union of n two-event cut
// sets {X_i, Y_i} in the order X_1..X_n, Y_1..Y_n, the classic order that
// makes the diagram exponential (about 2^(n+1) nodes) while it stays n·2
// levels deep. Event k (from 0) has the probability 0.001·(k + 1).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/engine.h"

namespace mcsq::bench {

template <engine::bdd_engine E>
struct pair_chain {
  symbol_table names;
  event_table bes;
  event_table ies;
  typename E::manager bdd;
  typename E::node top;

  explicit pair_chain(int n) : top(bdd.false_node()) {
    std::vector<std::string> text;
    for (int i = 0; i < n; ++i) text.push_back("X" + std::to_string(i));
    for (int i = 0; i < n; ++i) text.push_back("Y" + std::to_string(i));
    std::vector<std::string_view> views(text.begin(), text.end());
    for (std::size_t k = 0; k < views.size(); ++k) {
      bes.insert(names.intern(views[k]), event_value::of(0.001 * static_cast<double>(k + 1)));
    }
    bdd.configure(false);  // keep the bad order: the point is a big diagram
    bdd.declare(std::span<const std::string_view>(views));
    for (int i = 0; i < n; ++i) {
      top = top |
            (bdd.var(static_cast<std::uint32_t>(i)) & bdd.var(static_cast<std::uint32_t>(n + i)));
    }
  }
};

}  // namespace mcsq::bench
