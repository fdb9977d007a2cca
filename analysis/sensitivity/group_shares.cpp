#include "analysis/sensitivity/group_shares.h"

namespace mcsq::sensitivity {

namespace {

/// P(diagram) − P(diagram with the members at 0), in one pass of two
/// values per row.
double diagram_share(const uncertainty::ie_model& model, const std::vector<char>& member) {
  const evaluation::flat_diagram& d = *model.diagram;
  bool probabilities = true;
  for (const uncertainty::value_source& v : model.slots) {
    probabilities = probabilities && v.value >= 0.0 && v.value <= 1.0;
  }
  std::vector<double> v0(d.rows, 0.0), share(d.rows, 0.0);
  v0[1] = 1.0;
  for (const evaluation::flat_diagram::node& n : d.nodes) {
    const std::uint32_t slot = model.diagram_slot[n.variable];
    const double q = model.slots[slot].value;
    const double high0 = v0[n.high], low0 = v0[n.low];
    double s = q * share[n.high] + (1.0 - q) * share[n.low];
    if (member[slot]) {
      // The function grows with every event: for values that are
      // probabilities V0(high) ≥ V0(low), and a difference below 0 is one of
      // the last bits, where the two agree. Values outside 0..1 keep it.
      const double rise = high0 - low0;
      if (!probabilities || rise > 0.0) s += q * rise;
      v0[n.out] = low0;
    } else {
      v0[n.out] = q * high0 + (1.0 - q) * low0;
    }
    share[n.out] = s;
  }
  return share[d.top];
}

/// MCUB − MCUB with the members at 0.
double mcub_share(const uncertainty::ie_model& model, const std::vector<char>& member) {
  double untouched = 1.0;  // Π (1 − r) over the rows without a member
  double touched = 0.0;    // 1 − Π (1 − r) over the rows with one, as a sum
  double kept = 1.0;       // Π (1 − r) over the touched rows so far
  const std::size_t rows = model.mcub_start.size() - 1;
  for (std::size_t r = 0; r < rows; ++r) {
    double row = 1.0;
    bool named = false;
    for (std::uint64_t i = model.mcub_start[r]; i < model.mcub_start[r + 1]; ++i) {
      const std::uint32_t slot = model.mcub_items[i];
      row *= model.slots[slot].value;
      named = named || member[slot];
    }
    if (named) {
      touched += row * kept;
      kept *= 1.0 - row;
    } else {
      untouched *= 1.0 - row;
    }
  }
  return untouched * touched;
}

}  // namespace

double group_share(const uncertainty::ie_model& model,
                   const std::vector<std::uint32_t>& member_slots, double f1, double f2, double f,
                   double at_zero) {
  if (!model.has_portion || member_slots.empty()) return 0.0;
  std::vector<char> member(model.slots.size(), 0);
  for (std::uint32_t s : member_slots) member[s] = 1;
  const double F = model.frequency.value;
  const double d1 = model.diagram ? diagram_share(model, member) * F : 0.0;
  const double d2 = model.has_mcub ? mcub_share(model, member) * F : 0.0;
  // The join f1 + f2 − f1·f2/G (G = 1 up to F = 1, F above) loses
  //   d1·(1 − f2/G) + d2·(1 − f1/G) + d1·d2/G
  // when the portions lose d1 and d2.
  const bool above_one = F > 1.0;
  auto part = [&](double x) { return above_one ? x / F : x; };
  double down = d1 * (1.0 - part(f2)) + d2 * (1.0 - part(f1)) + part(d1 * d2);
  // Where the share is most of f, f less the frequency without it keeps the
  // digits and is measured against the very f the run printed.
  if (!(down < 0.5 * f)) down = f - at_zero;
  return down;
}

}  // namespace mcsq::sensitivity
