#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::testing_model {

/// A hand-built model for the quantification tests: the names, both event
/// tables and the BE order that the split would hand to the construction.
struct small_model {
  symbol_table names;
  event_table bes;
  event_table ies;
  std::vector<symbol> be_list;

  symbol be(std::string_view name, double value) { return be(name, event_value::of(value)); }
  symbol be(std::string_view name, event_value value) {
    symbol s = names.intern(name);
    if (bes.insert(s, std::move(value))) be_list.push_back(s);
    return s;
  }
  symbol ie(std::string_view name, double frequency) {
    symbol s = names.intern(name);
    ies.insert(s, event_value::of(frequency));
    return s;
  }
  /// Cut sets by name; a name not yet known is interned but put in no table.
  cutset_list cuts(std::initializer_list<std::initializer_list<std::string_view>> rows) {
    cutset_list list;
    for (auto row : rows) {
      for (auto name : row) list.add(names.intern(name));
      list.close_row();
    }
    return list;
  }
};

}  // namespace mcsq::testing_model
