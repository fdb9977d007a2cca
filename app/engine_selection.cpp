#include "app/engine_selection.h"

namespace mcsq::app {

namespace {
engine_choice the_choice{engine_id::fallback, true};
}

engine_choice select_engine() {
#if MCSQ_USE_CUDD
  the_choice = {engine_id::cudd, false};
#else
  the_choice = {engine_id::fallback, true};
#endif
  return the_choice;
}

std::string_view engine_notice(const engine_choice& choice) {
  return choice._bdd == engine_id::cudd
             ? "CUDD wrapper loaded."
             : "CUDD wrapper not loaded; using the fallback BDD engine (BuDDy) instead.";
}

const engine_choice& selected_engine() { return the_choice; }

}  // namespace mcsq::app
