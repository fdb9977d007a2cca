#include "analysis/quantify/span_order.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/appearance_order.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

namespace {

constexpr const engine::construction_limits& limits = engine::default_limits;

// The cut sets as variable indices, those without a variable left out.
struct variable_rows {
  std::vector<std::uint32_t> vars;
  std::vector<std::size_t> start{0};
};

variable_rows rows_of(const cutset_list& cuts, std::span<const std::uint32_t> var_of) {
  variable_rows r;
  r.vars.reserve(cuts.elements().size());
  r.start.reserve(cuts.size() + 1);
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    for (symbol s : cuts[i]) {
      if (var_of[s] != not_a_variable) r.vars.push_back(var_of[s]);
    }
    if (r.vars.size() > r.start.back()) r.start.push_back(r.vars.size());
  }
  return r;
}

double total_span(const variable_rows& r, const std::vector<double>& place) {
  double total = 0.0;
  for (std::size_t c = 0; c + 1 < r.start.size(); ++c) {
    double lo = place[r.vars[r.start[c]]], hi = lo;
    for (std::size_t k = r.start[c] + 1; k < r.start[c + 1]; ++k) {
      lo = std::min(lo, place[r.vars[k]]);
      hi = std::max(hi, place[r.vars[k]]);
    }
    total += hi - lo;
  }
  return total;
}

// One round of FORCE: each variable moved to the mean centre of the cut sets
// that name it; ties keep the order of the round before.
void force_round(const variable_rows& r, std::vector<double>& place, std::vector<double>& sum,
                 std::vector<std::uint32_t>& count, std::vector<std::uint32_t>& order) {
  const std::size_t variables = order.size();
  std::fill(sum.begin(), sum.end(), 0.0);
  std::fill(count.begin(), count.end(), 0u);
  for (std::size_t c = 0; c + 1 < r.start.size(); ++c) {
    double centre = 0.0;
    for (std::size_t k = r.start[c]; k < r.start[c + 1]; ++k) centre += place[r.vars[k]];
    centre /= static_cast<double>(r.start[c + 1] - r.start[c]);
    for (std::size_t k = r.start[c]; k < r.start[c + 1]; ++k) {
      sum[r.vars[k]] += centre;
      ++count[r.vars[k]];
    }
  }
  for (std::uint32_t v = 0; v < variables; ++v) {
    if (count[v] > 0) place[v] = sum[v] / count[v];
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return place[a] < place[b]; });
}

}  // namespace

namespace {

// The cut sets that name each variable, in list order.
struct variable_cutsets {
  std::vector<std::size_t> start;
  std::vector<std::uint32_t> cutsets;
};

variable_cutsets cutsets_of(const variable_rows& r, std::size_t variables) {
  variable_cutsets c;
  c.start.assign(variables + 1, 0);
  for (std::uint32_t v : r.vars) ++c.start[v + 1];
  for (std::size_t v = 0; v < variables; ++v) c.start[v + 1] += c.start[v];
  c.cutsets.resize(r.vars.size());
  std::vector<std::size_t> next(c.start.begin(), c.start.end() - 1);
  for (std::size_t k = 0; k + 1 < r.start.size(); ++k) {
    for (std::size_t i = r.start[k]; i < r.start[k + 1]; ++i) {
      c.cutsets[next[r.vars[i]]++] = static_cast<std::uint32_t>(k);
    }
  }
  return c;
}

// Rounds of FORCE from `order` while the span shrinks, within `reads` reads
// of the list; the order of least span is left in `order`, its span returned.
double force_from(const variable_rows& r, std::vector<std::uint32_t>& order, double reads) {
  const std::size_t variables = order.size();
  std::vector<double> place(variables), sum(variables);
  std::vector<std::uint32_t> count(variables);
  std::vector<std::uint32_t> best = order;
  double least = -1.0;
  for (int round = 0, since_gain = 0; since_gain < limits.rounds_without_gain; ++round) {
    for (std::size_t l = 0; l < variables; ++l) place[order[l]] = static_cast<double>(l);
    const double span = total_span(r, place);
    if (least < 0.0 || span < least) {
      least = span;
      best = order;
      since_gain = 0;
    } else {
      ++since_gain;
    }
    reads -= 3.0;
    if (round == limits.most_rounds || reads < 3.0) break;
    force_round(r, place, sum, count, order);
  }
  order = std::move(best);
  return least;
}

}  // namespace

std::vector<std::uint32_t> breadth_first_order(const cutset_list& cuts,
                                               std::span<const std::uint32_t> var_of,
                                               std::size_t variables) {
  variable_rows r = rows_of(cuts, var_of);
  const variable_cutsets of = cutsets_of(r, variables);
  auto degree = [&](std::uint32_t v) { return of.start[v + 1] - of.start[v]; };
  // Each cut set's events, fewest cut sets first.
  for (std::size_t k = 0; k + 1 < r.start.size(); ++k) {
    std::stable_sort(r.vars.begin() + static_cast<std::ptrdiff_t>(r.start[k]),
                     r.vars.begin() + static_cast<std::ptrdiff_t>(r.start[k + 1]),
                     [&](std::uint32_t a, std::uint32_t b) { return degree(a) < degree(b); });
  }
  std::vector<std::uint32_t> seen(variables, 0), read(r.start.size(), 0);
  std::uint32_t sweep = 0;
  // Appends to `out` the part of `from` in breadth-first order.
  auto reach = [&](std::uint32_t from, std::vector<std::uint32_t>& out) {
    ++sweep;
    const std::size_t head = out.size();
    out.push_back(from);
    seen[from] = sweep;
    for (std::size_t q = head; q < out.size(); ++q) {
      const std::uint32_t v = out[q];
      for (std::size_t i = of.start[v]; i < of.start[v + 1]; ++i) {
        const std::uint32_t k = of.cutsets[i];
        if (read[k] == sweep) continue;
        read[k] = sweep;
        for (std::size_t j = r.start[k]; j < r.start[k + 1]; ++j) {
          if (seen[r.vars[j]] != sweep) {
            seen[r.vars[j]] = sweep;
            out.push_back(r.vars[j]);
          }
        }
      }
    }
  };
  std::vector<std::uint32_t> order, part;
  order.reserve(variables);
  std::vector<char> placed(variables, 0);
  for (std::uint32_t first : appearance_order(cuts, var_of, variables)) {
    if (placed[first]) continue;
    if (degree(first) == 0) {
      placed[first] = 1;
      order.push_back(first);
      continue;
    }
    // Two sweeps find a peripheral event: the last reached from an event
    // of fewest cut sets of the part, then the last reached from that one.
    part.clear();
    reach(first, part);
    std::uint32_t start = *std::min_element(
        part.begin(), part.end(), [&](std::uint32_t a, std::uint32_t b) { return degree(a) < degree(b); });
    for (int k = 0; k < 2; ++k) {
      part.clear();
      reach(start, part);
      start = part.back();
    }
    part.clear();
    reach(start, part);
    for (std::uint32_t v : part) placed[v] = 1;
    order.insert(order.end(), part.begin(), part.end());
  }
  return order;
}

double total_span(const cutset_list& cuts, std::span<const std::uint32_t> var_of,
                  std::span<const std::uint32_t> var_at_level) {
  std::vector<double> place(var_at_level.size());
  for (std::size_t l = 0; l < var_at_level.size(); ++l) place[var_at_level[l]] = static_cast<double>(l);
  return total_span(rows_of(cuts, var_of), place);
}

static_start least_span_start(const cutset_list& cuts, std::span<const std::uint32_t> var_of,
                              std::size_t variables) {
  const variable_rows r = rows_of(cuts, var_of);
  static_start best;
  best.order.resize(variables);
  std::iota(best.order.begin(), best.order.end(), 0u);
  std::vector<double> place(variables);
  for (std::size_t l = 0; l < variables; ++l) place[l] = static_cast<double>(l);
  best.table_span = best.span = total_span(r, place);
  if (r.vars.empty()) return best;
  // FORCE's rounds, over the three starts, read the list at most this often:
  // on a long list, a round or two; the starts themselves decide there.
  const double reads =
      std::max(3.0, static_cast<double>(limits.force_reads) / static_cast<double>(r.vars.size()));
  std::vector<std::uint32_t> starts[3] = {best.order, appearance_order(cuts, var_of, variables),
                                          breadth_first_order(cuts, var_of, variables)};
  for (auto& order : starts) {
    const double span = force_from(r, order, reads / 3.0);
    if (span < best.span) {
      best.span = span;
      best.order = std::move(order);
    }
  }
  return best;
}

std::vector<std::uint32_t> span_order(const cutset_list& cuts,
                                      std::span<const std::uint32_t> var_of,
                                      std::size_t variables,
                                      const std::function<bool(std::uint64_t)>& keep_going,
                                      std::vector<std::uint32_t>* other) {
  std::uint64_t visits = 0;
  const variable_rows r = rows_of(cuts, var_of);
  std::vector<std::uint32_t> table(variables);
  std::iota(table.begin(), table.end(), 0u);
  std::vector<std::uint32_t> best = table;
  double least = -1.0;

  std::vector<double> place(variables), sum(variables);
  std::vector<std::uint32_t> count(variables);
  // Each start's own order of least span, and the start of the least span.
  std::vector<std::uint32_t> own_best[2];
  int best_start = 0;
  int this_start = -1;
  for (const auto& start : {table, appearance_order(cuts, var_of, variables)}) {
    ++this_start;
    std::vector<std::uint32_t> order = start;
    // Rounds without a span below the least of both starts, and below this
    // start's own least.
    int since_gain = 0, since_own_gain = 0;
    double own_least = -1.0;
    for (int round = 0;; ++round) {
      for (std::size_t l = 0; l < variables; ++l) place[order[l]] = static_cast<double>(l);
      const double span = total_span(r, place);
      visits += r.vars.size();
      // Each start's own least is kept only when asked for.
      if (other != nullptr) {
        if (own_least < 0.0 || span < own_least) {
          own_least = span;
          own_best[this_start] = order;
          since_own_gain = 0;
        } else {
          ++since_own_gain;
        }
      }
      if (since_gain < limits.rounds_without_gain) {
        if (least < 0.0 || span < least) {
          least = span;
          best = order;
          best_start = this_start;
          since_gain = 0;
        } else {
          ++since_gain;
        }
      }
      if (since_gain == limits.rounds_without_gain &&
          (other == nullptr || since_own_gain >= limits.rounds_without_gain)) {
        break;
      }
      if (round == limits.most_rounds || !keep_going(visits)) break;
      force_round(r, place, sum, count, order);
      visits += 2 * r.vars.size();
    }
  }
  if (other != nullptr) *other = std::move(own_best[1 - best_start]);
  return best;
}

std::vector<std::uint32_t> appearance_span_order(const cutset_list& cuts,
                                                 std::span<const std::uint32_t> var_of,
                                                 std::size_t variables) {
  std::vector<std::uint32_t> order = appearance_order(cuts, var_of, variables);
  // No bound on the reads: the rounds end on their own.
  force_from(rows_of(cuts, var_of), order, std::numeric_limits<double>::infinity());
  return order;
}

}  // namespace mcsq::quantify
