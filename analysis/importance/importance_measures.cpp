#include "analysis/importance/importance_measures.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "analysis/quantify/join_portions.h"

namespace mcsq::quantify::importance {

namespace {

constexpr std::uint32_t none = UINT32_MAX;

/// Entry of each BE-table position in `values`, or `none`.
void index_by_position(const conditional_values& values, const event_table& bes,
                       std::vector<std::uint32_t>& slot) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::size_t p = bes.position(values[k].be);
    if (p != event_table::npos) slot[p] = static_cast<std::uint32_t>(k);
  }
}

}  // namespace

frequency_conditionals ie_conditionals(const cutset_list* bdd_mcs, const conditional_values& bdd,
                                       const cutset_list* mcub_mcs, const conditional_values& mcub,
                                       double ie_frequency, double f1, double f2,
                                       const event_table& bes) {
  std::vector<char> named(bes.size(), 0);
  for (const cutset_list* list : {bdd_mcs, mcub_mcs}) {
    if (list == nullptr) continue;
    for (symbol s : list->elements()) {
      std::size_t p = bes.position(s);
      if (p != event_table::npos) named[p] = 1;
    }
  }
  std::vector<std::uint32_t> in_bdd(bes.size(), none), in_mcub(bes.size(), none);
  index_by_position(bdd, bes, in_bdd);
  index_by_position(mcub, bes, in_mcub);

  frequency_conditionals result;
  result.frequency = quantify::join_portions(f1, f2, ie_frequency);
  for (std::size_t p = 0; p < bes.size(); ++p) {
    if (!named[p]) continue;
    double f1_zero = f1, f1_one = f1, f2_zero = f2, f2_one = f2;
    if (in_bdd[p] != none) {
      f1_zero = bdd[in_bdd[p]].at_zero * ie_frequency;
      f1_one = bdd[in_bdd[p]].at_one * ie_frequency;
    }
    if (in_mcub[p] != none) {
      f2_zero = mcub[in_mcub[p]].at_zero * ie_frequency;
      f2_one = mcub[in_mcub[p]].at_one * ie_frequency;
    }
    result.bes.push_back({bes.at_position(p).first,
                          quantify::join_portions(f1_zero, f2_zero, ie_frequency),
                          quantify::join_portions(f1_one, f2_one, ie_frequency)});
  }
  return result;
}

total_conditionals::total_conditionals(const event_table& bes) : bes_(bes) {}

void total_conditionals::add(const frequency_conditionals& ie) {
  if (named_.size() != bes_.size()) {  // the first IE: the tables are made now
    at_zero_.assign(bes_.size(), frequency_);
    at_one_.assign(bes_.size(), frequency_);
    named_.assign(bes_.size(), 0);
    scratch_.assign(bes_.size(), none);
  }
  for (std::size_t k = 0; k < ie.bes.size(); ++k) {
    std::size_t p = bes_.position(ie.bes[k].be);
    scratch_[p] = static_cast<std::uint32_t>(k);
    named_[p] = 1;
  }
  // Every event gets this IE's term, so that each sum runs over the IEs in
  // order as the run's total does.
  for (std::size_t p = 0; p < at_zero_.size(); ++p) {
    if (scratch_[p] == none) {
      at_zero_[p] += ie.frequency;
      at_one_[p] += ie.frequency;
    } else {
      at_zero_[p] += ie.bes[scratch_[p]].at_zero;
      at_one_[p] += ie.bes[scratch_[p]].at_one;
      scratch_[p] = none;
    }
  }
  frequency_ += ie.frequency;
}

frequency_conditionals total_conditionals::result() const {
  frequency_conditionals total;
  total.frequency = frequency_;
  for (std::size_t p = 0; p < named_.size(); ++p) {
    if (named_[p]) total.bes.push_back({bes_.at_position(p).first, at_zero_[p], at_one_[p]});
  }
  return total;
}

double ratio(double numerator, double denominator) {
  if (denominator != 0.0) return numerator / denominator;
  if (numerator == 0.0 || std::isnan(numerator)) return std::nan("");
  return std::copysign(INFINITY, numerator);
}

std::vector<importance_row> measures(const frequency_conditionals& c, const event_table& bes,
                                     const symbol_table& names) {
  std::vector<importance_row> rows;
  rows.reserve(c.bes.size());
  const double f = c.frequency;
  for (const conditional_value& x : c.bes) {
    const event_value* value = bes.find(x.be);
    double probability = value != nullptr ? read_double(*value, names.name(x.be)) : std::nan("");
    rows.push_back({x.be, probability, x.at_one - x.at_zero, ratio(f - x.at_zero, f),
                    ratio(x.at_one, f), ratio(f, x.at_zero)});
  }
  return rows;
}

}  // namespace mcsq::quantify::importance
