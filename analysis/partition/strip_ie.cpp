/*
 * Copies a row's names into another list, leaving out those found in the IE table.
 */
#include "analysis/partition/strip_ie.h"

namespace mcsq::partition {

symbol strip_ie(cutset_list::row row, const event_table& ies, cutset_list& into) {
  symbol key = no_symbol;
  for (symbol s : row) {
    if (ies.contains(s)) {
      // With several IEs, the last wins.
      key = s;
    } else {
      into.add(s);
    }
  }
  into.close_row();
  return key;
}

}  // namespace mcsq::partition
