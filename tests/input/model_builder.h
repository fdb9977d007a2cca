/*
 * Builds event tables and cut-set lists from names written in a test, and turns results back into
 * names. Everything goes through the one symbol table held here, so tables, lists and the code
 * under test must share one builder; symbols from two builders cannot be compared.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::testing_input {

/// Tables and cut sets built by name, and read back by name.
struct model_builder {
  symbol_table names;

  event_table table(std::initializer_list<std::pair<std::string_view, double>> entries) {
    event_table t;
    for (auto [name, value] : entries) t.insert(names.intern(name), event_value::of(value));
    return t;
  }
  cutset_list cuts(std::initializer_list<std::initializer_list<std::string_view>> rows) {
    cutset_list list;
    for (auto row : rows) {
      // A name seen before keeps its id, so tables and cut sets may be built in either order.
      for (auto name : row) list.add(names.intern(name));
      // Closes the row even if no name was added, so {} gives an empty cut set.
      list.close_row();
    }
    return list;
  }
  std::vector<std::string> keys(const event_table& t) const {
    std::vector<std::string> out;
    for (const auto& entry : t) out.emplace_back(names.name(entry.first));
    return out;
  }
  std::vector<std::vector<std::string>> rows(const cutset_list& list) const {
    std::vector<std::vector<std::string>> out;
    for (auto row : list) {
      auto& r = out.emplace_back();
      for (symbol s : row) r.emplace_back(names.name(s));
    }
    return out;
  }
};

using rows_t = std::vector<std::vector<std::string>>;
using names_t = std::vector<std::string>;

}  // namespace mcsq::testing_input
