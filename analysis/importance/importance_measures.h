#pragma once

#include <cmath>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/importance/conditional_value.h"

namespace mcsq::importance {

/// A frequency (of one initiating event, or the run's total) and, for every
/// basic event that bears on it, the same frequency with that event's value
/// set to 0 and to 1. Entries stand in the order of the BE table.
struct frequency_conditionals {
  double frequency = 0.0;
  conditional_values bes;
};

/// The frequency of one initiating event recomputed per basic event, joined
/// from its two portions exactly as the run joins them: each portion scaled
/// by `ie_frequency`, then joined by `join_portions`; an event's shares of the
/// join are formed from its shares of the portions as sums of non-negative
/// terms. The work follows the cut sets of the IE, not the BE table. `f1` and `f2` are the run's BDD
/// and MCUB frequencies; `bdd` and `mcub` the conditionals of the portions
/// (unscaled), empty for a portion that is absent. An event of the cut sets
/// that the diagram lost (absorbed by a shorter cut set) leaves f1 as it is.
/// `f2_bound`, where given, is the MCUB portion with its rows' digits (the
/// `bound` of `mcub_conditionals`, scaled): the shares' factors take it for
/// f2, whose 1 − row rounds on the scale of 1.
///
/// @returns one entry for every event named in `bdd_mcs` or `mcub_mcs`
///          (either may be null), in the order of `bes`.
frequency_conditionals ie_conditionals(const cutset_list* bdd_mcs, const conditional_values& bdd,
                                       const cutset_list* mcub_mcs, const conditional_values& mcub,
                                       double ie_frequency, double f1, double f2,
                                       const event_table& bes, double f2_bound = NAN);

/// The run's total frequency recomputed per basic event: initiating events
/// are added in the order given, as the run adds them; an event's shares
/// (`down`, `up`) are the sums of its shares in the IEs that name it, and its
/// conditional totals the total less the sum of its `ratio_share`s and plus
/// the sum of `up`. An IE costs the events it names, not the size of the BE
/// table.
class total_conditionals {
 public:
  /// Holds nothing until the first `add`. `bes` must outlive it.
  explicit total_conditionals(const event_table& bes);
  void add(const frequency_conditionals& ie);
  /// One entry for every event that some initiating event had, in BE-table
  /// order; `frequency` is the total as the run prints it.
  frequency_conditionals result() const;

 private:
  const event_table& bes_;
  double frequency_ = 0.0;
  // The event's shares, by position in the BE table: as formed, and as
  // measured against each IE's f (`ratio_share`).
  std::vector<double> down_, ratio_down_, up_;
  std::vector<char> named_;
  std::vector<std::size_t> positions_;  // of the named events, as first named
};

/// The share `down` of an event in the frequency `f` for the ratio measures:
/// as formed where it is below half of f, else f less the frequency without
/// the event, so that an event in every cut set has f(x=0) = 0 exactly and a
/// share is never measured against an f it exceeds by the rounding of f.
double ratio_share(double f, const conditional_value& x);

/// One row of the importance table.
struct importance_row {
  symbol be;
  double probability;
  double birnbaum;        // f(x=1) − f(x=0), as up + down
  double fussell_vesely;  // (f − f(x=0)) / f, as down / f
  double raw;             // f(x=1) / f, as (f + up) / f
  double rrw;             // f / f(x=0), as f / (f − down)
};

/// A ratio as the importance table writes it: a zero denominator gives NaN
/// for a zero (or NaN) numerator and an infinity of the numerator's sign
/// otherwise, whatever the sign of that zero.
double ratio(double numerator, double denominator);

/// The four measures of every entry, with each event's value from `bes`.
/// Throws `run_error` for a value that is not a number.
std::vector<importance_row> measures(const frequency_conditionals& c, const event_table& bes,
                                     const symbol_table& names);

}  // namespace mcsq::importance
