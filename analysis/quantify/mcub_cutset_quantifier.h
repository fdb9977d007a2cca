#pragma once

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::quantify {

/// The min cut upper bound of a list of cut sets: 1 − ∏(1 − ∏ values of a cut
/// set). Only `bes` is consulted; values are used as they are, with no range
/// test, and an event named twice in a cut set counts twice.
///
/// The three objects are the caller's and must outlive the quantifier; nothing
/// is copied or changed, so `quantify` may be called any number of times.
class mcub_cutset_quantifier {
 public:
  mcub_cutset_quantifier(const cutset_list& cutsets, const event_table& bes,
                         const symbol_table& names)
      : cutsets(cutsets), bes(bes), names(names) {}

  /// @returns 0.0 for an empty list; 1.0 once any cut set is empty (its factor
  /// is 1 − 1). Throws `run_error` for an event that is not in `bes` or whose
  /// value is not a number.
  double quantify() const;

  const cutset_list& cutsets;
  const event_table& bes;
  const symbol_table& names;  // for messages only
};

}  // namespace mcsq::quantify
