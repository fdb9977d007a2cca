#pragma once

#include <tuple>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/partition/split_by_ie.h"

namespace mcsq::partition {

/// Cuts `cutsets` at the MCS limit `N`: the first N cut sets of the whole list
/// (across all IEs) go to the BDD, the rest to the MCUB, each portion grouped
/// by IE. Returns the BDD map, the MCUB map and `be_order` (every key of
/// `bes`, in table order).
///
/// N = 0 (-0 too): no BDD entry at all. N below 1 prints "Invalid MCS limit"
/// and goes on with N truncated toward zero. When N is at least the number of
/// cut sets (any finite N), all go to the BDD and every IE of `ies` has an
/// MCUB entry with an empty list. A negative N = -k counts from the end: the
/// last k cut sets go to the MCUB, the others to the BDD.
/// @throws run_error for an N that is infinite or NaN, and for a cut set that
///         names no IE (whatever N is).
std::tuple<per_ie_map, per_ie_map, std::vector<symbol>> split_mcs_standard(
    const event_table& ies, const event_table& bes, const cutset_list& cutsets, double N);

}  // namespace mcsq::partition
