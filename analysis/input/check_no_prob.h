#pragma once

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::input {

/// Reports the non-probability events of `bes` (value strictly above 1.0)
/// that occur in `mcs_list`: one line "<name> found in  <k> of <n> cutsets"
/// on std::cout per such event, in BE table order, where k counts the cut
/// sets that name it at least once; nothing for k = 0. Changes nothing.
/// @throws run_error at the first value of `bes` (in table order) that cannot
///         be read as a number, before any line is printed.
void check_no_prob(const cutset_list& mcs_list, const event_table& bes, const symbol_table& names);

}  // namespace mcsq::input
