#pragma once

#include <cstddef>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/ordered_table.h"

namespace mcsq::partition {

/// IE -> its stripped cut sets, keys in the order in which each IE is first
/// met in the list; an IE that names no cut set has no entry.
using per_ie_map = ordered_table<cutset_list>;

/// Groups the cut sets by their IE (see `strip_ie`), each list in the order of
/// `cutset_list`.
/// @throws run_error for a cut set that names no IE, giving its position.
per_ie_map split_by_ie(const cutset_list& cutset_list, const event_table& ies);

/// The same for the cut sets at positions [first, last) of `cutsets`; a
/// position in a diagnostic counts from the start of the whole list.
per_ie_map split_by_ie(const cutset_list& cutsets, std::size_t first, std::size_t last,
                       const event_table& ies);

}  // namespace mcsq::partition
