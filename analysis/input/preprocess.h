#pragma once

#include <tuple>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::input {

/// Old BE name -> substitute name, in the order of the replaced BEs in the
/// BE table as loaded.
using substitution_map = std::vector<std::pair<symbol, symbol>>;

/// The characters that a BE name, which is also a BDD variable name, must not
/// hold, in the order in which they are tested.
inline constexpr char char_list[] = "/\\+-&|<=>*():";

/// Renames every BE of `bes` whose name holds a character of `char_list` to
/// "SUBS_ID_" followed by its position in `bes` counted from 0, and rebuilds
/// the cut sets with every occurrence of such a name replaced (whatever the
/// name stands for in the row). Returns `sub_map`, `bes`, `new_mcs`: the
/// renamed BEs are moved to the end of the table, in their loaded order.
/// @throws run_error when a substitute name is already the name of another
///         BE of the table: the two events would silently become one.
std::tuple<substitution_map, event_table, cutset_list> preprocess(event_table bes,
                                                                  const cutset_list& cutsets,
                                                                  symbol_table& names);

}  // namespace mcsq::input
