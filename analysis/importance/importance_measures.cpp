#include "analysis/importance/importance_measures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "analysis/quantify/join_portions.h"

namespace mcsq::importance {

namespace {

constexpr std::uint32_t none = UINT32_MAX;

/// Scratch by BE-table position, kept from IE to IE so that the work of an
/// IE follows its own cut sets, not the size of the table: every entry a
/// call sets is set back before it returns.
struct position_scratch {
  std::vector<char> named;
  std::vector<std::uint32_t> in_bdd, in_mcub;
  void fit(std::size_t size) {
    if (named.size() >= size) return;
    named.resize(size, 0);
    in_bdd.resize(size, none);
    in_mcub.resize(size, none);
  }
};

}  // namespace

frequency_conditionals ie_conditionals(const cutset_list* bdd_mcs, const conditional_values& bdd,
                                       const cutset_list* mcub_mcs, const conditional_values& mcub,
                                       double ie_frequency, double f1, double f2,
                                       const event_table& bes, double f2_bound) {
  thread_local position_scratch scratch;
  scratch.fit(bes.size());
  std::vector<std::size_t> positions;
  struct restore {
    position_scratch& s;
    std::vector<std::size_t>& positions;
    ~restore() {
      for (std::size_t p : positions) {
        s.named[p] = 0;
        s.in_bdd[p] = none;
        s.in_mcub[p] = none;
      }
    }
  } restore_scratch{scratch, positions};
  for (const cutset_list* list : {bdd_mcs, mcub_mcs}) {
    if (list == nullptr) continue;
    for (symbol s : list->elements()) {
      std::size_t p = bes.position(s);
      if (p == event_table::npos || scratch.named[p]) continue;
      scratch.named[p] = 1;
      positions.push_back(p);
    }
  }
  // BE-table order: sorted where the IE names few of the table's events,
  // read off the marks where it names so many that a pass over the table
  // costs less than the sort.
  const std::size_t k = positions.size();
  if (k > 1 && k * static_cast<std::size_t>(std::bit_width(k)) > bes.size()) {
    positions.clear();
    for (std::size_t p = 0; p < bes.size(); ++p) {
      if (scratch.named[p]) positions.push_back(p);
    }
  } else {
    std::sort(positions.begin(), positions.end());
  }
  for (const auto& [values, slot] : {std::pair{&bdd, &scratch.in_bdd}, {&mcub, &scratch.in_mcub}}) {
    for (std::size_t k = 0; k < values->size(); ++k) {
      std::size_t p = bes.position((*values)[k].be);
      if (p != event_table::npos && scratch.named[p]) (*slot)[p] = static_cast<std::uint32_t>(k);
    }
  }

  // The join f1 + f2 − f1·f2/G (G = 1 up to F = 1, F above) of the portions
  // with an event's shares d1, d2 taken away drops by
  //   d1·(1 − f2/G) + d2·(1 − f1/G) + d1·d2/G,
  // and with its shares u1, u2 added grows by
  //   u1·(1 − (f2 + u2)/G) + u2·(1 − f1/G):
  // sums of non-negative terms, since no portion exceeds F, nor G.
  const bool above_one = ie_frequency > 1.0;
  auto part = [&](double f) { return above_one ? f / ie_frequency : f; };
  // The MCUB portion in the shares' factors: with its rows' digits where
  // known, as the shares are formed.
  const double g2 = std::isnan(f2_bound) ? f2 : f2_bound;
  frequency_conditionals result;
  result.frequency = quantify::join_portions(f1, f2, ie_frequency);
  result.bes.reserve(positions.size());
  for (std::size_t p : positions) {
    double f1_zero = f1, f1_one = f1, f2_zero = f2, f2_one = f2;
    double d1 = 0.0, u1 = 0.0, d2 = 0.0, u2 = 0.0;
    if (std::uint32_t k = scratch.in_bdd[p]; k != none) {
      f1_zero = bdd[k].at_zero * ie_frequency;
      f1_one = bdd[k].at_one * ie_frequency;
      d1 = bdd[k].down * ie_frequency;
      u1 = bdd[k].up * ie_frequency;
    }
    if (std::uint32_t k = scratch.in_mcub[p]; k != none) {
      f2_zero = mcub[k].at_zero * ie_frequency;
      f2_one = mcub[k].at_one * ie_frequency;
      d2 = mcub[k].down * ie_frequency;
      u2 = mcub[k].up * ie_frequency;
    }
    double down = d1 * (1.0 - part(g2)) + d2 * (1.0 - part(f1)) + part(d1 * d2);
    double up = u1 * (1.0 - part(g2 + u2)) + u2 * (1.0 - part(f1));
    double at_zero = quantify::join_portions(f1_zero, f2_zero, ie_frequency);
    result.bes.push_back({bes.at_position(p).first, at_zero,
                          quantify::join_portions(f1_one, f2_one, ie_frequency), down, up});
  }
  return result;
}

double ratio_share(double f, const conditional_value& x) {
  // An event that carries most of f: its share is f less the frequency
  // without it, which is then at most half of f, so the difference keeps
  // its digits, and it is measured against the very f the run printed (the
  // MCUB's f rounds on the scale of 1, its share does not). Below half the
  // share keeps the digits that difference would lose.
  return x.down < 0.5 * f ? x.down : f - x.at_zero;
}

total_conditionals::total_conditionals(const event_table& bes) : bes_(bes) {}

void total_conditionals::add(const frequency_conditionals& ie) {
  if (named_.size() != bes_.size()) {  // the first IE: the tables are made now
    down_.assign(bes_.size(), 0.0);
    ratio_down_.assign(bes_.size(), 0.0);
    up_.assign(bes_.size(), 0.0);
    named_.assign(bes_.size(), 0);
  }
  // An IE that does not name an event has the same frequency with it at 0
  // and at 1: only the IEs that name it add to its shares.
  for (const conditional_value& x : ie.bes) {
    std::size_t p = bes_.position(x.be);
    if (!named_[p]) {
      named_[p] = 1;
      positions_.push_back(p);
    }
    down_[p] += x.down;
    ratio_down_[p] += ratio_share(ie.frequency, x);
    up_[p] += x.up;
  }
  frequency_ += ie.frequency;
}

frequency_conditionals total_conditionals::result() const {
  frequency_conditionals total;
  total.frequency = frequency_;
  std::vector<std::size_t> order = positions_;
  std::sort(order.begin(), order.end());
  total.bes.reserve(order.size());
  for (std::size_t p : order) {
    total.bes.push_back({bes_.at_position(p).first, frequency_ - ratio_down_[p], frequency_ + up_[p],
                         down_[p], up_[p]});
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
    // From the event's own shares, never from differences of frequencies
    // close to each other: Birnbaum f(x=1) − f(x=0) = up + down, FV down/f,
    // RAW (f + up)/f, RRW f/(f − down), the ratios with the share measured
    // against the f printed where the event carries most of it.
    const double down = ratio_share(f, x);
    rows.push_back({x.be, probability, x.up + x.down, ratio(down, f), ratio(f + x.up, f),
                    ratio(f, f - down)});
  }
  return rows;
}

}  // namespace mcsq::importance
