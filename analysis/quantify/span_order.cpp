#include "analysis/quantify/span_order.h"

#include <algorithm>
#include <numeric>

#include "analysis/quantify/appearance_order.h"
#include "analysis/quantify/level_rows.h"

namespace mcsq::quantify {

namespace {

// Rounds from each start, and rounds without a smaller span after which a
// start is given up. On the lists measured the least span came within 33
// rounds; each round reads the whole list twice.
constexpr int most_rounds = 40;
constexpr int rounds_without_gain = 8;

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
      if (since_gain < rounds_without_gain) {
        if (least < 0.0 || span < least) {
          least = span;
          best = order;
          best_start = this_start;
          since_gain = 0;
        } else {
          ++since_gain;
        }
      }
      if (since_gain == rounds_without_gain &&
          (other == nullptr || since_own_gain >= rounds_without_gain)) {
        break;
      }
      if (round == most_rounds || !keep_going(visits)) break;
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
  const variable_rows r = rows_of(cuts, var_of);
  std::vector<double> place(variables), sum(variables);
  std::vector<std::uint32_t> count(variables);
  std::vector<std::uint32_t> order = appearance_order(cuts, var_of, variables), best = order;
  double least = -1.0;
  for (int round = 0, since_gain = 0; since_gain < rounds_without_gain; ++round) {
    for (std::size_t l = 0; l < variables; ++l) place[order[l]] = static_cast<double>(l);
    const double span = total_span(r, place);
    if (least < 0.0 || span < least) {
      least = span;
      best = order;
      since_gain = 0;
    } else {
      ++since_gain;
    }
    if (round == most_rounds) break;
    force_round(r, place, sum, count, order);
  }
  return best;
}

}  // namespace mcsq::quantify
