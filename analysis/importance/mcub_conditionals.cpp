#include "analysis/importance/mcub_conditionals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/common/run_error.h"
#include "analysis/common/compensated_sum.h"

namespace mcsq::importance {

namespace {

/// Factors of a product that a logarithm cannot hold, by kind.
struct special_factors {
  std::int32_t zeros = 0, negatives = 0, infinities = 0, nans = 0;

  bool any() const { return (zeros | negatives | infinities | nans) != 0; }
  special_factors& operator+=(const special_factors& o) {
    zeros += o.zeros, negatives += o.negatives, infinities += o.infinities, nans += o.nans;
    return *this;
  }
  special_factors& operator-=(const special_factors& o) {
    zeros -= o.zeros, negatives -= o.negatives, infinities -= o.infinities, nans -= o.nans;
    return *this;
  }
};

/// A product of doubles held so that factors can be taken out again exactly:
/// the special factors counted, the logarithm of the magnitude of the others
/// summed in compensated precision.
struct product_tally {
  compensated_sum log_magnitude;
  special_factors special;

  /// One factor as a tally of its own.
  static product_tally of(double factor) {
    product_tally t;
    if (std::isnan(factor)) {
      t.special.nans = 1;
    } else if (factor == 0.0) {
      t.special.zeros = 1;
    } else {
      if (factor < 0.0) t.special.negatives = 1;
      if (std::isinf(factor)) {
        t.special.infinities = 1;
      } else {
        double magnitude = std::fabs(factor);
        // Near 1, where the factors of small cut sets lie, magnitude − 1 is
        // exact and log1p keeps all its digits.
        t.log_magnitude += magnitude >= 0.5 && magnitude <= 2.0 ? std::log1p(magnitude - 1.0)
                                                                : std::log(magnitude);
      }
    }
    return t;
  }
  product_tally& operator+=(const product_tally& o) {
    log_magnitude += o.log_magnitude;
    special += o.special;
    return *this;
  }
  product_tally& operator-=(const product_tally& o) {
    log_magnitude -= o.log_magnitude;
    special -= o.special;
    return *this;
  }

  /// 1 − the product, without the cancellation of forming the product first.
  double one_minus() const {
    const special_factors& s = special;
    if (s.nans > 0 || (s.zeros > 0 && s.infinities > 0)) return std::nan("");
    if (s.zeros > 0) return 1.0;
    bool negative = s.negatives % 2 != 0;
    if (s.infinities > 0) return negative ? INFINITY : -INFINITY;
    double log_p = log_magnitude.value();
    // 0.0 − expm1(0) is +0.0, as 1 − 1 is.
    return negative ? 1.0 + std::exp(log_p) : 0.0 - std::expm1(log_p);
  }
  double product() const {
    const special_factors& s = special;
    if (s.nans > 0 || (s.zeros > 0 && s.infinities > 0)) return std::nan("");
    if (s.zeros > 0) return 0.0;
    bool negative = s.negatives % 2 != 0;
    double magnitude = s.infinities > 0 ? INFINITY : std::exp(log_magnitude.value());
    return negative ? -magnitude : magnitude;
  }
};

struct event_tally {
  product_tally removed;  // the factors of the cut sets that hold the event
  // The logarithm of the same factors with every digit of their rows,
  // log1p(−row value), where 1 − row value rounded on the scale of 1 keeps
  // only the digits of the row above 1e-16: a cut set of 1e-13 keeps 13
  // digits of its share, not 3. Special factors are counted in `removed`.
  compensated_sum exact_log;
  // The product of the same cut sets' factors with the event at 1. It is
  // only ever multiplied, never divided, and 1 − P(x=1) is no smaller than
  // the bound itself, so a plain product loses nothing that the MCUB keeps.
  double at_one = 1.0;
  // The product of those factors less the product with the event at 1, as
  // a sum of non-negative terms: each new row adds its factor's drop times
  // the product of the rows before it at 1, and scales what was there by
  // its factor.
  double drop = 0.0;
  // The same two products as logarithms with every digit of their rows:
  // Σ log(1 − others) and Σ log((1 − row)/(1 − others)), the second as
  // log1p(others·(1 − own)/(1 − others)), no difference of the two. The
  // product at 1 is exp of the first, `drop` that times expm1 of the second.
  // Rounded on the scale of 1, as in `at_one`, a factor 1 − others of a row
  // far below 1 loses its digits, and tens of thousands of them lose the
  // share's. For others and own in 0..1 only: `plain` marks the rest.
  compensated_sum log_at_one, log_rise;
  bool plain = false;
  bool nan_at_zero = false;  // a value there is infinite or NaN: 0 × it is NaN
};

/// log1p(x), with the first terms of its series where |x| is so small that
/// they give every digit: most cut sets of an MCUB are far below 1.
double small_log1p(double x) {
  if (std::fabs(x) < 1e-4) return x * (1.0 - x * (0.5 - x * (1.0 / 3.0 - x * 0.25)));
  return std::log1p(x);
}

}  // namespace

conditional_values mcub_conditionals(const cutset_list& cutsets, const event_table& bes,
                                     const symbol_table& names, double* bound) {
  constexpr std::uint32_t none = UINT32_MAX;
  // Event -> entry, kept from call to call so that a call's work follows its
  // own cut sets, not the size of the symbol table; every entry it sets is
  // taken back on the way out.
  thread_local std::vector<std::uint32_t> slot_of;
  if (slot_of.size() < names.size()) slot_of.resize(names.size(), none);
  std::vector<symbol> events;
  struct restore {
    std::vector<symbol>& events;
    ~restore() {
      for (symbol x : events) slot_of[x] = none;
    }
  } restore_slots{events};
  std::vector<event_tally> tallies;
  tallies.reserve(std::min<std::size_t>(names.size(), cutsets.elements().size()));
  product_tally total;
  compensated_sum total_exact_log;  // of every factor, with its row's digits

  std::vector<double> values;
  std::vector<std::pair<symbol, std::uint32_t>> sorted;  // long rows: (event, place)
  std::vector<double> before, after;
  for (std::size_t r = 0; r < cutsets.size(); ++r) {
    auto row = cutsets[r];
    values.clear();
    double row_value = 1.0;
    for (symbol item : row) {
      const event_value* value = bes.find(item);
      if (value == nullptr) {
        throw run_error("event '" + std::string(names.name(item)) + "' of MCUB cut set #" +
                        std::to_string(r + 1) + " is not in the basic-event table");
      }
      // Numbers are the rule: the name is looked up only for a message.
      values.push_back(value->type == event_value::kind::number
                           ? value->number
                           : read_stored_value(*value, names.name(item)));
      row_value *= values.back();
    }
    // The row's factor, its logarithm taken once for the total and for
    // every event of the row.
    const product_tally factor = product_tally::of(1.0 - row_value);
    // From 0.5 to 2, 1 − row value is exact.
    const double exact_log = row_value >= 0.0 && row_value < 0.5 ? small_log1p(-row_value)
                                                                 : factor.log_magnitude.value();
    const bool special = factor.special.any();
    total += factor;
    total_exact_log += exact_log;

    // Every distinct event of the row with the product of the row's other
    // values (the row with that event at 1).
    auto visit = [&](symbol x, double others, double own) {
      if (slot_of[x] == none) {
        slot_of[x] = static_cast<std::uint32_t>(tallies.size());
        events.push_back(x);
        tallies.emplace_back();
      }
      event_tally& t = tallies[slot_of[x]];
      t.removed.log_magnitude += factor.log_magnitude;
      t.exact_log += exact_log;
      if (special) t.removed.special += factor.special;
      // The factor at 1 less the factor: (1 − others) − (1 − own·others).
      t.drop = (1.0 - row_value) * t.drop + others * (1.0 - own) * t.at_one;
      t.at_one *= 1.0 - others;
      if (others >= 0.0 && others < 1.0 && own >= 0.0 && own <= 1.0) {
        t.log_at_one += small_log1p(-others);
        t.log_rise += small_log1p(others * (1.0 - own) / (1.0 - others));
      } else {
        t.plain = true;
      }
      if (!std::isfinite(others)) t.nan_at_zero = true;
    };
    const std::size_t len = row.size();
    if (len <= 16) {
      // Short rows, the rule: the others' product in the row's own order, as
      // the MCUB forms it with the event at 1.
      for (std::size_t i = 0; i < len; ++i) {
        if (std::find(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(i), row[i]) !=
            row.begin() + static_cast<std::ptrdiff_t>(i)) {
          continue;  // met before in this row
        }
        double others = 1.0, own = 1.0;
        for (std::size_t j = 0; j < len; ++j) {
          (row[j] != row[i] ? others : own) *= values[j];
        }
        visit(row[i], others, own);
      }
    } else {
      // Long rows: group by event, then the products before and after each
      // group, so that the work stays n log n.
      sorted.clear();
      for (std::uint32_t i = 0; i < len; ++i) sorted.emplace_back(row[i], i);
      std::sort(sorted.begin(), sorted.end());
      std::vector<std::pair<symbol, double>> groups;
      for (std::size_t i = 0; i < len;) {
        double g = 1.0;
        std::size_t j = i;
        for (; j < len && sorted[j].first == sorted[i].first; ++j) g *= values[sorted[j].second];
        groups.emplace_back(sorted[i].first, g);
        i = j;
      }
      const std::size_t n = groups.size();
      before.assign(n + 1, 1.0);
      after.assign(n + 1, 1.0);
      for (std::size_t k = 0; k < n; ++k) before[k + 1] = before[k] * groups[k].second;
      for (std::size_t k = n; k-- > 0;) after[k] = groups[k].second * after[k + 1];
      for (std::size_t k = 0; k < n; ++k) {
        visit(groups[k].first, before[k] * after[k + 1], groups[k].second);
      }
    }
  }

  if (bound != nullptr) {
    *bound = total.special.any() ? total.one_minus() : 0.0 - std::expm1(total_exact_log.value());
  }
  conditional_values result;
  result.reserve(events.size());
  for (std::size_t k = 0; k < events.size(); ++k) {
    const event_tally& t = tallies[k];
    product_tally at_zero = total;
    at_zero -= t.removed;
    // With P0 the product of the rows without the event: the bound is
    // 1 − P0·(its rows' product), so it drops by P0·(1 − that product) at 0
    // and grows by P0·drop at 1.
    double rest = at_zero.product();
    double at_one = 1.0 - rest * t.at_one;
    // The shares from the factors with their rows' digits: P0 and the rows
    // of the event both; the conditional values from those the MCUB forms,
    // as a rerun gives them.
    double down = rest * t.removed.one_minus();
    double up = rest * t.drop;
    if (!total.special.any()) {
      compensated_sum rest_log = total_exact_log;
      rest_log -= t.exact_log;
      const double share_rest = std::exp(rest_log.value());
      down = share_rest * (0.0 - std::expm1(t.exact_log.value()));
      up = share_rest * (t.plain ? t.drop
                                 : std::exp(t.log_at_one.value()) * std::expm1(t.log_rise.value()));
    }
    if (t.nan_at_zero) {
      ++at_zero.special.nans;
      down = std::nan("");
    }
    result.push_back({events[k], at_zero.one_minus(), at_one, down, up});
  }
  return result;
}

}  // namespace mcsq::importance
