#include "analysis/evaluation/flat_sifting.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include <tsl/hopscotch_map.h>

namespace mcsq::evaluation {

namespace {

/// A reduced ordered diagram without complement edges, its nodes counted by
/// reference, one unique table per variable: what the swap of two
/// neighbouring levels needs.
class sift_table {
 public:
  static constexpr std::uint32_t none = UINT32_MAX;  // the constants' variable

  explicit sift_table(const flat_diagram& d) {
    const std::size_t variables = d.variables.size();
    table_.resize(variables);
    nodes_.resize(2, node{none, 0, 0, 1});
    // Node i of `d` (i + 2 in the rows' numbering) read back from the rows:
    // the row a node reads holds, at that moment, the node written there
    // last.
    std::vector<std::uint32_t> at_row(d.rows, 0);
    at_row[1] = 1;
    for (const flat_diagram::node& n : d.nodes) {
      const std::uint32_t high = at_row[n.high], low = at_row[n.low];
      const auto id = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(node{n.variable, high, low, 0});
      ref(high);
      ref(low);
      table_[n.variable].emplace(key(high, low), id);
      at_row[n.out] = id;
    }
    top_ = d.nodes.empty() ? d.top : at_row[d.top];
    ref(top_);
    live_ = d.nodes.size();
    initial_ = live_;

    // Any order of the variables in which every node's variable lies above
    // those of its children: the order of a topological sort of the
    // variables by the edges of the nodes.
    std::vector<std::vector<std::uint32_t>> below(variables);
    std::vector<std::uint32_t> parents(variables, 0);
    for (std::size_t i = 2; i < nodes_.size(); ++i) {
      for (std::uint32_t c : {nodes_[i].high, nodes_[i].low}) {
        if (nodes_[c].var != none) below[nodes_[i].var].push_back(nodes_[c].var);
      }
    }
    for (auto& b : below) {
      std::sort(b.begin(), b.end());
      b.erase(std::unique(b.begin(), b.end()), b.end());
      for (std::uint32_t v : b) ++parents[v];
    }
    std::vector<std::uint32_t> ready;
    for (std::uint32_t v = 0; v < variables; ++v) {
      if (parents[v] == 0) ready.push_back(v);
    }
    level_of_.assign(variables, 0);
    while (!ready.empty()) {
      std::uint32_t v = ready.back();
      ready.pop_back();
      level_of_[v] = static_cast<std::uint32_t>(var_at_.size());
      var_at_.push_back(v);
      for (std::uint32_t w : below[v]) {
        if (--parents[w] == 0) ready.push_back(w);
      }
    }
  }

  std::size_t live() const { return live_; }
  std::uint64_t work() const { return work_; }
  std::size_t levels() const { return var_at_.size(); }
  std::uint32_t level_of(std::uint32_t v) const { return level_of_[v]; }
  std::size_t nodes_of(std::uint32_t v) const { return table_[v].size(); }

  /// Swaps the variables at levels `l` and `l + 1`; every node keeps its
  /// function, so the top and every node above stay valid.
  void swap(std::uint32_t l) {
    const std::uint32_t x = var_at_[l], y = var_at_[l + 1];
    auto& tx = table_[x];
    auto& ty = table_[y];
    work_ += tx.size() + ty.size() + 1;
    moving_.clear();
    for (const auto& [k, id] : tx) {
      const node& f = nodes_[id];
      if (nodes_[f.high].var == y || nodes_[f.low].var == y) moving_.push_back(id);
    }
    for (std::uint32_t id : moving_) tx.erase(key(nodes_[id].high, nodes_[id].low));
    var_at_[l] = y;
    var_at_[l + 1] = x;
    level_of_[y] = l;
    level_of_[x] = l + 1;
    for (std::uint32_t id : moving_) {
      const std::uint32_t f1 = nodes_[id].high, f0 = nodes_[id].low;
      auto cofactors = [&](std::uint32_t f, std::uint32_t& t, std::uint32_t& e) {
        if (nodes_[f].var == y) {
          t = nodes_[f].high;
          e = nodes_[f].low;
        } else {
          t = e = f;
        }
      };
      std::uint32_t f11, f10, f01, f00;
      cofactors(f1, f11, f10);
      cofactors(f0, f01, f00);
      const std::uint32_t g1 = make(x, f11, f01);
      const std::uint32_t g0 = make(x, f10, f00);
      node& f = nodes_[id];
      f.var = y;
      f.high = g1;
      f.low = g0;
      ty.emplace(key(g1, g0), id);
      release(f1);
      release(f0);
    }
  }

  /// The diagram as the evaluation reads it, each node after its children.
  flat_diagram flat(const flat_diagram& named) const {
    flat_diagram out;
    if (top_ < 2) {
      out.top = top_;
      return out;
    }
    std::vector<std::uint32_t> index(nodes_.size(), UINT32_MAX);
    index[0] = 0;
    index[1] = 1;
    std::vector<std::uint32_t> name_of(named.variables.size(), UINT32_MAX);
    std::vector<std::uint32_t> stack{top_};
    while (!stack.empty()) {
      const std::uint32_t id = stack.back();
      if (index[id] != UINT32_MAX) {
        stack.pop_back();
        continue;
      }
      const node& n = nodes_[id];
      if (index[n.high] == UINT32_MAX) {
        stack.push_back(n.high);
        continue;
      }
      if (index[n.low] == UINT32_MAX) {
        stack.push_back(n.low);
        continue;
      }
      stack.pop_back();
      if (name_of[n.var] == UINT32_MAX) {
        name_of[n.var] = static_cast<std::uint32_t>(out.variables.size());
        out.variables.push_back(named.variables[n.var]);
      }
      index[id] = static_cast<std::uint32_t>(out.nodes.size() + 2);
      out.nodes.push_back({name_of[n.var], index[n.high], index[n.low], 0});
    }
    out.top = index[top_];
    assign_rows(out);
    return out;
  }

 private:
  struct node {
    std::uint32_t var, high, low, refs;
  };
  static std::uint64_t key(std::uint32_t high, std::uint32_t low) {
    return (std::uint64_t{high} << 32) | low;
  }
  void ref(std::uint32_t id) {
    if (id >= 2) ++nodes_[id].refs;
  }
  std::uint32_t make(std::uint32_t v, std::uint32_t high, std::uint32_t low) {
    if (high == low) {
      ref(high);
      return high;
    }
    auto& t = table_[v];
    if (auto it = t.find(key(high, low)); it != t.end()) {
      ref(it->second);
      return it->second;
    }
    std::uint32_t id;
    if (free_.empty()) {
      id = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back({});
    } else {
      id = free_.back();
      free_.pop_back();
    }
    nodes_[id] = node{v, high, low, 1};
    ref(high);
    ref(low);
    t.emplace(key(high, low), id);
    ++live_;
    ++work_;
    return id;
  }
  void release(std::uint32_t id) {
    dead_.clear();
    dead_.push_back(id);
    while (!dead_.empty()) {
      const std::uint32_t d = dead_.back();
      dead_.pop_back();
      if (d < 2 || --nodes_[d].refs != 0) continue;
      node& n = nodes_[d];
      table_[n.var].erase(key(n.high, n.low));
      --live_;
      free_.push_back(d);
      dead_.push_back(n.high);
      dead_.push_back(n.low);
    }
  }

  std::vector<node> nodes_;
  std::vector<tsl::hopscotch_map<std::uint64_t, std::uint32_t>> table_;
  std::vector<std::uint32_t> var_at_, level_of_, free_, moving_, dead_;
  std::uint32_t top_ = 0;
  std::size_t live_ = 0, initial_ = 0;
  std::uint64_t work_ = 0;
};

}  // namespace

sifting_result sifted(const flat_diagram& d, std::uint64_t budget) {
  sifting_result out;
  out.nodes_before = d.nodes.size();
  sift_table t(d);
  const std::size_t levels = t.levels();
  std::vector<std::uint32_t> order(levels);
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return t.nodes_of(a) > t.nodes_of(b); });
  const std::size_t start = t.live();
  for (std::uint32_t v : order) {
    if (t.work() >= budget || levels < 2) break;
    std::size_t best = t.live();
    std::uint32_t best_level = t.level_of(v);
    auto grown = [&] { return t.live() * 5 > best * 6; };
    auto seen = [&] {
      if (t.live() < best) {
        best = t.live();
        best_level = t.level_of(v);
      }
    };
    // The nearer end first, then the other.
    const bool down_first = t.level_of(v) >= levels / 2;
    for (int pass = 0; pass < 2; ++pass) {
      if ((pass == 0) == down_first) {
        while (t.level_of(v) + 1 < levels && !grown() && t.work() < budget) {
          t.swap(t.level_of(v));
          seen();
        }
      } else {
        while (t.level_of(v) > 0 && !grown() && t.work() < budget) {
          t.swap(t.level_of(v) - 1);
          seen();
        }
      }
      // Back to the least seen before the other way.
      while (t.level_of(v) > best_level) t.swap(t.level_of(v) - 1);
      while (t.level_of(v) < best_level) t.swap(t.level_of(v));
    }
  }
  out.work = t.work();
  if (t.live() >= start) {
    out.diagram = d;
  } else {
    out.diagram = t.flat(d);
  }
  out.nodes_after = out.diagram.nodes.size();
  return out;
}

}  // namespace mcsq::evaluation
