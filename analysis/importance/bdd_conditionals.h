#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/hopscotch_map.h>

#include "analysis/common/event_value.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/engine.h"
#include "analysis/common/compensated_sum.h"
#include "analysis/importance/conditional_value.h"
#include "analysis/quantify/variable_value.h"

namespace mcsq::importance {

/// A double-double: hi + lo with |lo| at most half an ulp of hi, about 106
/// bits. Sums and products by the error-free transformations (two-sum, and
/// the fused multiply-add for the product's rounding error).
struct double_double {
  double hi = 0.0, lo = 0.0;

  static double_double sum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
  }
  static double_double normalized(double hi, double lo) {
    double s = hi + lo;
    return {s, lo - (s - hi)};
  }
  friend double_double operator+(double_double a, double_double b) {
    double_double s = sum(a.hi, b.hi);
    return normalized(s.hi, s.lo + a.lo + b.lo);
  }
  friend double_double operator-(double_double a, double_double b) {
    return a + double_double{-b.hi, -b.lo};
  }
  friend double_double operator*(double_double a, double_double b) {
    double p = a.hi * b.hi;
    double e = std::fma(a.hi, b.hi, -p);
    return normalized(p, e + (a.hi * b.lo + a.lo * b.hi));
  }
};

/// The rise of every inner node v of a diagram numbered as in
/// `bdd_conditionals` (0 false, 1 true, inner nodes from 2): the value of its
/// high branch less that of its low branch, to the last bit of a double,
/// however far below the branches' values it lies.
///
/// First, as the difference of the branches' values taken in double-double
/// precision (1 − q exact too), which keeps every bit of a double after a
/// cancellation of 40: the rule. Where more cancels, the difference is never
/// formed: cut sets name events, never their negations, so every node's
/// function grows with every event and its branches h ≥ l as functions, and
/// the rise is the probability of the difference h ∧ ¬l, got by expanding
/// the pair (h, l) on the higher variable of the two,
///   D(g, h) = q·D(g|x=1, h|x=1) + (1 − q)·D(g|x=0, h|x=0),
/// down to D(g, g) = 0, D(g, false) = val(g), D(true, h) = P(¬h) (a pass of
/// its own over the complements) and D(false, ·) = D(·, true) = 0: products
/// of non-negative factors for values in 0..1, none a difference. Pairs met
/// again are read from a table; the pairs of a diagram can be as many as
/// the square of its nodes, so they are expanded up to as many as the nodes
/// (and a few thousand), the rest of those rises kept in double-double.
template <class LevelOf>
std::vector<double> rises(const std::vector<std::uint32_t>& var,
                          const std::vector<std::uint32_t>& high,
                          const std::vector<std::uint32_t>& low,
                          const std::vector<std::uint32_t>& postorder, const LevelOf& level_of,
                          const std::vector<double>& value_of_var, const std::vector<double>& val) {
  constexpr std::uint32_t false_index = 0, true_index = 1;
  const std::size_t n_nodes = var.size();
  std::vector<double> rise(n_nodes, 0.0);
  // Node values in double-double, children first; the ill-conditioned rises
  // noted for the second step.
  std::vector<std::uint32_t> doubtful;
  {
    std::vector<double_double> value(n_nodes);
    value[true_index] = {1.0, 0.0};
    for (std::uint32_t v : postorder) {
      double q = value_of_var[var[v]];
      const double_double h = value[high[v]], l = value[low[v]];
      value[v] = double_double{q, 0.0} * h + double_double::sum(1.0, -q) * l;
      const double_double r = h - l;
      rise[v] = r.hi + r.lo;
      // 2^-40 of the larger branch: below it the rise may keep fewer than
      // the 53 bits a double holds, after the rounding of some hundreds of
      // levels in double-double.
      if (!(std::fabs(rise[v]) >= 0x1p-40 * std::max(std::fabs(h.hi), std::fabs(l.hi))) &&
          low[v] != false_index) {
        doubtful.push_back(v);
      }
    }
  }
  if (doubtful.empty()) return rise;

  // P(¬g) of every node, children first.
  std::vector<double> complement(n_nodes, 0.0);
  complement[false_index] = 1.0;
  for (std::uint32_t v : postorder) {
    double q = value_of_var[var[v]];
    complement[v] = q * complement[high[v]] + (1.0 - q) * complement[low[v]];
  }
  auto terminal = [&](std::uint32_t g, std::uint32_t h, double& d) {
    if (g == h || g == false_index || h == true_index) {
      d = 0.0;
    } else if (h == false_index) {
      d = val[g];
    } else if (g == true_index) {
      d = complement[h];
    } else {
      return false;
    }
    return true;
  };
  tsl::hopscotch_map<std::uint64_t, double> known;
  auto key = [](std::uint32_t g, std::uint32_t h) {
    return (static_cast<std::uint64_t>(g) << 32) | h;
  };
  const std::size_t budget = n_nodes + 4096;
  struct pair_frame {
    std::uint32_t g, h;
    std::uint32_t g1, h1, g0, h0;
    double q;
    int stage;  // 0: expand, 1: both branches known
  };
  std::vector<pair_frame> stack;
  // D(g, h) of a pair whose branches are known or terminal.
  auto read = [&](std::uint32_t g, std::uint32_t h) {
    double d;
    if (terminal(g, h, d)) return d;
    return known.at(key(g, h));
  };
  auto needed = [&](std::uint32_t g, std::uint32_t h) {
    double d;
    return !terminal(g, h, d) && known.find(key(g, h)) == known.end();
  };
  for (std::uint32_t v : doubtful) {
    if (needed(high[v], low[v])) stack.push_back({high[v], low[v], 0, 0, 0, 0, 0.0, 0});
    while (!stack.empty() && known.size() < budget) {
      pair_frame& f = stack.back();
      if (f.stage == 0 && known.find(key(f.g, f.h)) != known.end()) {
        stack.pop_back();  // met twice on the stack, done by the other
        continue;
      }
      if (f.stage == 0) {
        const std::uint32_t lg = level_of(f.g), lh = level_of(f.h);
        const std::uint32_t top = lg < lh ? f.g : f.h;
        f.q = value_of_var[var[top]];
        f.g1 = lg <= lh ? high[f.g] : f.g;
        f.g0 = lg <= lh ? low[f.g] : f.g;
        f.h1 = lh <= lg ? high[f.h] : f.h;
        f.h0 = lh <= lg ? low[f.h] : f.h;
        f.stage = 1;
        const std::uint32_t g1 = f.g1, h1 = f.h1, g0 = f.g0, h0 = f.h0;
        // `f` may move now.
        if (needed(g1, h1)) stack.push_back({g1, h1, 0, 0, 0, 0, 0.0, 0});
        if (needed(g0, h0)) stack.push_back({g0, h0, 0, 0, 0, 0, 0.0, 0});
        continue;
      }
      const pair_frame done = f;
      stack.pop_back();
      known.emplace(key(done.g, done.h),
                    done.q * read(done.g1, done.h1) + (1.0 - done.q) * read(done.g0, done.h0));
    }
    if (!stack.empty()) break;  // out of budget: the double-double rises stay
    rise[v] = read(high[v], low[v]);
  }
  return rise;
}

/// The probability of the diagram below `top` with the value of each of its
/// variables set to 0 and to 1, for all variables in one pass over the nodes.
///
/// The probability q is affine in the value of each variable x, because a
/// path meets x at most once. With R(v) the probability of reaching node v
/// from the top and val(v) the node's value as the evaluation computes it,
///   q(x=c) = Σ_{v labelled x} R(v) · val(c ? high(v) : low(v)) + S(x),
/// where S(x) is the mass of the paths to true that meet no node of x. Every
/// term is a sum of non-negative products (for values in 0..1), so q(x=0)
/// stays accurate however far below q it lies; S(x) is formed as the flow
/// over the edges that jump over the level of x, summed in compensated
/// precision because it is a difference of running sums.
///
/// Levels come from the diagram itself (a topological order of the
/// variables along its edges), so any variable order of the engine works.
/// A variable takes its `ies` value when its name is an IE and its `bes`
/// value otherwise, as in `quantify_node`; node values are formed exactly as
/// there, so val(top) is the probability the run prints.
///
/// @returns one entry per variable that labels a node below `top`, in the
///          order in which the traversal meets them; none for a constant.
/// Throws `run_error` for a variable in neither table or a value that is not
/// a number.
template <engine::bdd_engine E>
conditional_values bdd_conditionals(const typename E::manager& bdd, const typename E::node& top,
                                    const event_table& bes, const event_table& ies,
                                    const symbol_table& names) {
  using node = typename E::node;
  constexpr std::uint32_t false_index = 0, true_index = 1;
  constexpr std::uint32_t none = UINT32_MAX;
  if (top.is_constant()) return {};

  // Dense numbering of the inner nodes, 2 onwards; 0 and 1 are the constants.
  std::vector<std::uint32_t> var{none, none}, high{none, none}, low{none, none};
  std::vector<std::uint32_t> postorder;  // children before parents
  tsl::hopscotch_map<std::uint64_t, std::uint32_t> index_of;
  index_of.reserve(bdd.node_count());

  // Variables by their declaration index, with their value and symbol, read
  // when their first node is met.
  std::vector<double> value_of_var(bdd.var_count());
  std::vector<symbol> symbol_of_var(bdd.var_count(), no_symbol);
  std::vector<std::uint32_t> seen_vars;
  auto enter = [&](const node& n) -> std::uint32_t {
    if (n.is_constant()) return n.is_true() ? true_index : false_index;
    auto [it, added] = index_of.try_emplace(n.id(), static_cast<std::uint32_t>(var.size()));
    if (!added) return it->second;
    std::uint32_t v = n.var_index();
    if (symbol_of_var[v] == no_symbol) {
      std::string_view name = bdd.var_name(n);
      value_of_var[v] = quantify::variable_value(name, bes, ies, names);
      symbol_of_var[v] = names.find(name);
      seen_vars.push_back(v);
    }
    var.push_back(v);
    high.push_back(none);
    low.push_back(none);
    return it->second;
  };

  struct frame {
    node n;
    std::uint32_t index;
    int stage;  // 0: take high, 1: take low, 2: done
  };
  std::vector<frame> stack;
  stack.push_back({top, enter(top), 0});
  while (!stack.empty()) {
    frame& f = stack.back();
    if (f.stage == 2) {
      postorder.push_back(f.index);
      stack.pop_back();
      continue;
    }
    node child = f.stage == 0 ? f.n.high() : f.n.low();
    std::uint32_t parent = f.index;
    std::size_t before = var.size();
    std::uint32_t c = enter(child);
    (f.stage == 0 ? high : low)[parent] = c;
    ++f.stage;
    // `f` may move now: nothing below touches it.
    if (var.size() > before) stack.push_back({std::move(child), c, 0});
  }

  index_of = {};  // the numbering is all that is needed from here on
  const std::size_t n_nodes = var.size();
  // Node values, children first, as the evaluation forms them.
  std::vector<double> val(n_nodes, 0.0);
  val[true_index] = 1.0;
  for (std::uint32_t v : postorder) {
    double q_node = value_of_var[var[v]];
    double complement = 1.0 - q_node;
    val[v] = q_node * val[high[v]] + complement * val[low[v]];
  }

  // Reach probabilities, parents first.
  std::vector<double> reach(n_nodes, 0.0);
  const std::uint32_t root = postorder.back();
  reach[root] = 1.0;
  for (std::size_t k = postorder.size(); k-- > 0;) {
    std::uint32_t v = postorder[k];
    double q_node = value_of_var[var[v]];
    reach[high[v]] += reach[v] * q_node;
    reach[low[v]] += reach[v] * (1.0 - q_node);
  }

  // Levels: a topological order of the variables along the edges (Kahn).
  // Any such order is a valid level order for the sums below: a path crosses
  // the level of x exactly once, at a node of x or by an edge that jumps it.
  const std::size_t n_vars = bdd.var_count();
  std::vector<std::uint32_t> out_start(n_vars + 1, 0), in_degree(n_vars, 0);
  auto inner = [](std::uint32_t i) { return i > true_index; };
  for (std::uint32_t v : postorder) {
    for (std::uint32_t c : {high[v], low[v]}) {
      if (inner(c)) ++out_start[var[v] + 1];
    }
  }
  for (std::size_t x = 0; x < n_vars; ++x) out_start[x + 1] += out_start[x];
  std::vector<std::uint32_t> successors(out_start[n_vars]);
  {
    std::vector<std::uint32_t> fill(out_start.begin(), out_start.end() - 1);
    for (std::uint32_t v : postorder) {
      for (std::uint32_t c : {high[v], low[v]}) {
        if (!inner(c)) continue;
        successors[fill[var[v]]++] = var[c];
        ++in_degree[var[c]];
      }
    }
  }
  std::vector<std::uint32_t> level(n_vars, none);
  std::vector<std::uint32_t> ready;
  for (std::uint32_t x : seen_vars) {
    if (in_degree[x] == 0) ready.push_back(x);
  }
  std::uint32_t levels = 0;
  while (!ready.empty()) {
    std::uint32_t x = ready.back();
    ready.pop_back();
    level[x] = levels++;
    for (std::uint32_t k = out_start[x]; k < out_start[x + 1]; ++k) {
      if (--in_degree[successors[k]] == 0) ready.push_back(successors[k]);
    }
  }
  if (levels != seen_vars.size()) {
    throw run_error("the BDD's variables meet in no single order along its paths");
  }

  // Flow that jumps over each level: an edge from level a to level b adds to
  // the levels a+1 .. b−1, as differences at both ends; the top node is
  // reached from above level 0, the constant true lies below every level.
  std::vector<compensated_sum> jump(levels + 1);
  auto level_of = [&](std::uint32_t i) { return i == true_index ? levels : level[var[i]]; };
  auto add_jump = [&](std::uint32_t from, std::uint32_t to, double flow) {
    if (to > from) {
      jump[from] += flow;
      jump[to] -= flow;
    }
  };
  add_jump(0, level_of(root), val[root]);
  const std::vector<double> rise = rises(var, high, low, postorder, level_of, value_of_var, val);
  std::vector<double> through_low(n_vars, 0.0), through_high(n_vars, 0.0), slope(n_vars, 0.0);
  for (std::uint32_t v : postorder) {
    double q_node = value_of_var[var[v]];
    std::uint32_t a = level[var[v]];
    through_high[var[v]] += reach[v] * val[high[v]];
    through_low[var[v]] += reach[v] * val[low[v]];
    slope[var[v]] += reach[v] * rise[v];
    if (high[v] != false_index) add_jump(a + 1, level_of(high[v]), reach[v] * q_node * val[high[v]]);
    if (low[v] != false_index) {
      add_jump(a + 1, level_of(low[v]), reach[v] * (1.0 - q_node) * val[low[v]]);
    }
  }
  std::vector<double> skipping(levels);
  compensated_sum running;
  for (std::uint32_t l = 0; l < levels; ++l) {
    running += jump[l];
    skipping[l] = running.value();
  }

  conditional_values result;
  result.reserve(seen_vars.size());
  for (std::uint32_t x : seen_vars) {
    double s = skipping[level[x]];
    // q is affine in x with the slope Σ R(v)·(val(high) − val(low)): the
    // event's share at its value q_x is q_x times the slope, the rest of the
    // way to 1 (1 − q_x) times it.
    double q_x = value_of_var[x];
    result.push_back({symbol_of_var[x], through_low[x] + s, through_high[x] + s,
                      q_x * slope[x], (1.0 - q_x) * slope[x]});
  }
  return result;
}

}  // namespace mcsq::importance
