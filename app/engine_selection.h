#pragma once

#include <string_view>

namespace mcsq::app {

/// The BDD engine of the run, chosen once at start-up before anything else
/// and never changed: CUDD whenever this binary was built with it, otherwise
/// the fallback engine on BuDDy.
enum class engine_id { cudd, fallback };

struct engine_choice {
  engine_id _bdd;
  bool py_flag;  // true exactly for the fallback engine, which is reordered explicitly
};

/// Selects the engine of this binary and returns the notice that is the
/// first console line of every run.
engine_choice select_engine();
std::string_view engine_notice(const engine_choice& choice);

/// The choice made at start-up, read by the driver.
const engine_choice& selected_engine();

}  // namespace mcsq::app
