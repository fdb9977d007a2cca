#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"

namespace mcsq::engine {

/// The names a manager has declared, each under its declaration index, and
/// the failures of looking one up that both engines report alike.
class variable_names {
 public:
  std::size_t size() const noexcept { return names_.size(); }

  /// Makes `name` the next variable; false, and nothing added, when it was
  /// declared before.
  bool add(std::string_view name) {
    std::size_t before = names_.size();
    names_.intern(name);
    return names_.size() != before;
  }
  [[noreturn]] static void declared_twice(std::string_view name) {
    throw run_error("BDD variable '" + std::string(name) + "' is declared twice");
  }

  /// Throws unless `index` is a declared variable.
  void check(std::uint32_t index) const {
    if (index >= names_.size()) [[unlikely]] {
      throw run_error("BDD variable #" + std::to_string(index) +
                      " is not declared (the manager has " + std::to_string(names_.size()) +
                      " variables)");
    }
  }
  std::uint32_t index_of(std::string_view name) const {
    symbol index = names_.find(name);
    if (index == no_symbol) throw run_error("BDD variable '" + std::string(name) + "' is not declared");
    return index;
  }
  std::string_view name_of(std::uint32_t index) const {
    check(index);
    return names_.name(index);
  }

 private:
  symbol_table names_;  // declaration order is id order
};

}  // namespace mcsq::engine
