#pragma once

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/importance/conditional_value.h"

namespace mcsq::importance {

/// The min cut upper bound of `cutsets` with the value of each of their
/// events set to 0 and to 1, for all events in one pass over the cut sets.
///
/// The bound is 1 − P with P = ∏ (1 − row value). Setting x to c changes only
/// the factors of the cut sets that hold x: with c = 0 such a row's value is
/// 0 (its factor 1), with c = 1 it is the product of its other values (an
/// event named twice counts with its multiplicity: x·x is 0 or 1 alike).
/// The factors are those the MCUB forms, 1 − row value rounded as there, for
/// the conditional values, as a rerun gives them; an event's share of the
/// bound (`down`) takes them with every digit of their rows, so that it keeps
/// its digits where its cut sets lie far below 1.
///
/// P(x=0) is never got by dividing P: each product is kept as a count of
/// factors that are exactly zero, negative, infinite or NaN beside a
/// compensated sum of the logarithms of the others, so removing the factors
/// of x is exact even when they hold a zero, and 1 − P(x=0) keeps its digits
/// when x is in nearly every cut set. P(x=1) is P(x=0) times the new factors.
///
/// With `bound`, also sets *bound to the bound itself from the factors with
/// their rows' digits, as the shares are formed.
///
/// @returns one entry per event named in `cutsets`, in order of first
///          appearance. Throws `run_error` for an event that is not in `bes`
///          or whose value is not a number.
conditional_values mcub_conditionals(const cutset_list& cutsets, const event_table& bes,
                                     const symbol_table& names, double* bound = nullptr);

}  // namespace mcsq::importance
