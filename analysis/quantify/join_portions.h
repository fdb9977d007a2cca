#pragma once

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
inline double join_portions(double f1, double f2, double ie_frequency) {
  if (!(ie_frequency > 1.0)) return (f1 + f2) - f1 * f2;
  return (f1 + f2) - (f1 * f2) / ie_frequency;
}

}  // namespace mcsq::quantify
