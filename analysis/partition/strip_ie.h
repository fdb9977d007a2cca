#pragma once

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::partition {

/// The IE of `row`: the last of its names that is a key of `ies`, or
/// `no_symbol` when it names none.
inline symbol row_ie(cutset_list::row row, const event_table& ies) {
  symbol key = no_symbol;
  for (symbol s : row) {
    if (ies.contains(s)) key = s;
  }
  return key;
}

/// Separates a cut set into its IE and the rest: appends to `into`, as one
/// row, the names of `row` that are not IE names, in their order (a name
/// named twice stays twice; the row may come out empty), and returns the
/// row's IE as `row_ie` does.
symbol strip_ie(cutset_list::row row, const event_table& ies, cutset_list& into);

}  // namespace mcsq::partition
