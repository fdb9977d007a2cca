#pragma once

#include <string>

#include "analysis/common/cutset_list.h"
#include "analysis/common/symbol_table.h"
#include "analysis/engine/engine.h"
#include "app/output/run_outputs.h"

namespace mcsq::app {

/// One initiating event as the run has finished it: what every analysis
/// beyond the run's own lines starts from.
template <engine::bdd_engine E>
struct finished_ie {
  symbol key;
  const std::string& name;
  /// The IE's diagram, alive only while the analyses take the IE; null when
  /// the IE has no BDD portion.
  const typename E::manager* bdd;
  const typename E::node* top;
  /// The two portions, null where the IE has none.
  const cutset_list* bdd_mcs;
  const cutset_list* mcub_mcs;
  /// The IE's frequency F; 0 when the IE has no portion (it is not read then).
  double ie_frequency;
  /// The BDD and MCUB frequencies and their join, as the run printed them.
  double f1, f2, f;
};

/// An analysis beyond the run's own lines (importance measures, reports,
/// sampling). The driver hands it every IE once, in the order of the IE
/// table, right after the IE's lines; after the summary it writes its files
/// among the run's outputs, which are renamed into place together; once
/// they are in place it may print its own lines.
template <engine::bdd_engine E>
class ie_analysis {
 public:
  virtual ~ie_analysis() = default;
  virtual void take(const finished_ie<E>& ie) = 0;
  /// Writes the analysis' files into `outputs`; `frequency` is the run's
  /// total as printed.
  virtual void write(run_outputs& outputs, double frequency) = 0;
  /// Console lines after every file is in place.
  virtual void announce() {}
};

}  // namespace mcsq::app
