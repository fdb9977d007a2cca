#pragma once

#include <algorithm>
#include <cstddef>

#include "analysis/engine/construction_limits.h"
#include "analysis/quantify/rules/first_sifting_pays.h"
#include "analysis/quantify/rules/sifting_at_growth.h"

// The rules by which a cut-set list is built into its BDD that are more than
// a constant; the constants themselves are the engine's `construction_limits`.
// Each rule of the construction's loop has a file of its own under rules/.

namespace mcsq::quantify {

using engine::construction_limits;

/// Live nodes up to which the walk of the whole list from FALSE goes on, for
/// a list over `variables` variables.
constexpr std::size_t one_pass_limit_for(const engine::construction_limits& limits,
                                         std::size_t variables) {
  return std::max(limits.one_pass_nodes, variables * limits.one_pass_nodes_per_variable);
}

}  // namespace mcsq::quantify
