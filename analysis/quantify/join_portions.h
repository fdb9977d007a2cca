#pragma once

#include <cmath>

namespace mcsq::quantify {

/// The frequency of an initiating event from its two portions: `f1` and `f2`
/// are the BDD and the MCUB probabilities already scaled by the IE's
/// frequency `ie_frequency` (F).
///
/// The union of the two portions' events is F·(P1 + P2 − P1·P2), which is
/// f1 + f2 − f1·f2 / F. Up to F = 1 the run subtracts the plain f1·f2 instead:
/// at most what the union subtracts, so an upper bound like the MCUB itself,
/// and the figure stored results hold. Above 1 that plain product would take
/// away more than the overlap (with F = 10 and both portions at 0.5 it gives
/// −15 where the union is 7.5), so there the union is used.
///
/// The branch up to 1 is the expression (f1 + f2) − f1·f2 itself, evaluated in
/// that order; nothing divides there. A NaN frequency takes that branch too.
///
/// Above 1 the product f1·f2 overflows long before the union does (from
/// portions of about 1e154 on). Wherever the plain expression stays finite its
/// figure is the one given, to the last bit; where it does not while every
/// operand is finite, the union is formed from the MCUB probability f2 / F,
/// which is at most about 1, so that no step leaves the doubles before the
/// answer does: (f1 + f2) − f1·(f2/F), or f1 + (f2 − f1·(f2/F)) where even the
/// sum of the portions is beyond them.
inline double join_portions(double f1, double f2, double ie_frequency) {
  if (!(ie_frequency > 1.0)) return (f1 + f2) - f1 * f2;
  const double f = (f1 + f2) - (f1 * f2) / ie_frequency;
  if (std::isfinite(f) || !std::isfinite(f1) || !std::isfinite(f2) ||
      !std::isfinite(ie_frequency)) {
    return f;
  }
  const double overlap = f1 * (f2 / ie_frequency);
  const double sum = f1 + f2;
  return std::isfinite(sum) ? sum - overlap : f1 + (f2 - overlap);
}

}  // namespace mcsq::quantify
