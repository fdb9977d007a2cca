#pragma once

#include <string>
#include <string_view>

#include "analysis/common/event_value.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::quantify {

/// The value a diagram variable counts with: the frequency of the IE of that
/// name when there is one, otherwise the value of the BE, read as a double.
/// Throws `run_error` for a name in neither table or a value that is no
/// number.
inline double variable_value(std::string_view name, const event_table& bes,
                             const event_table& ies, const symbol_table& names) {
  symbol id = names.find(name);
  const event_value* value = nullptr;
  if (id != no_symbol) {
    value = ies.find(id);
    if (value == nullptr) value = bes.find(id);
  }
  if (value == nullptr) {
    throw run_error("BDD variable '" + std::string(name) +
                    "' is neither a basic event nor an initiating event");
  }
  return read_double(*value, name);
}

}  // namespace mcsq::quantify
