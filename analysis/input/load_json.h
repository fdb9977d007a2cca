#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::input {

/// Reads the cut-set file `fn`: the members `ie_data`, `be_data` and
/// `cutsets`, each in document order, every name interned in `names`.
/// Returns `cutsets`, `ies`, `bes`, in this order.
///
/// The whole document is checked as JSON before any member is looked at, so
/// a syntax error anywhere is reported as such. Then, in this order: the
/// top-level value must be an object; `ie_data`, `be_data` and `cutsets` must
/// be present (the first missing one is named), the first two objects without
/// a repeated member name, the last an array of arrays of strings. A value
/// that is not a number is kept (text, or the name of its JSON type) and only
/// fails where it is read as a double; a number beyond the range of a double
/// fails here. A top-level member given twice fails, and so does a FIFO that
/// nobody writes to (it reads as empty); a UTF-8 byte-order mark at the start
/// is skipped. The file is read whole into memory first; a regular file
/// that changes while it is read (shortened, grown, rewritten) fails as
/// "changed while it was read". Every failure throws a `run_error` that
/// names the file.
/// `fn` absent means that no file was given.
std::tuple<cutset_list, event_table, event_table> load_json(const std::optional<std::string>& fn,
                                                            symbol_table& names);

}  // namespace mcsq::input
