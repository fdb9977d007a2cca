#pragma once

#include <cmath>
#include <iostream>
#include <optional>
#include <string>

#include "analysis/common/console.h"
#include "analysis/common/event_value.h"
#include "analysis/importance/bdd_conditionals.h"
#include "analysis/importance/importance_measures.h"
#include "analysis/importance/mcub_conditionals.h"
#include "analysis/input/preprocess.h"
#include "app/analyses/ie_analysis.h"
#include "app/output/importance_file.h"

namespace mcsq::app {

/// The importance measures of the basic events, per IE and for the total,
/// in `outname`.importance.csv.
template <engine::bdd_engine E>
class importance_analysis final : public ie_analysis<E> {
 public:
  importance_analysis(std::string outname, const symbol_table& names,
                      const input::substitution_map& sub_map, const event_table& bes,
                      const event_table& ies)
      : name_(std::move(outname) + ".importance.csv"),
        names_(names),
        bes_(bes),
        ies_(ies),
        rows_(names, sub_map),
        total_(bes) {}

  void take(const finished_ie<E>& ie) override {
    namespace imp = importance;
    imp::conditional_values bdd, mcub;
    if (ie.bdd != nullptr) bdd = imp::bdd_conditionals<E>(*ie.bdd, *ie.top, bes_, ies_, names_);
    double bound = std::nan("");
    if (ie.mcub_mcs != nullptr) mcub = imp::mcub_conditionals(*ie.mcub_mcs, bes_, names_, &bound);
    auto c = imp::ie_conditionals(ie.bdd_mcs, bdd, ie.mcub_mcs, mcub, ie.ie_frequency, ie.f1, ie.f2,
                                  bes_, bound * ie.ie_frequency);
    total_.add(c);
    rows_.add_ie(ie.key, imp::measures(c, bes_, names_));
  }

  void write(run_outputs& outputs, double /*frequency*/) override {
    rows_.add_total(importance::measures(total_.result(), bes_, names_));
    outputs.add(name_, "the importance file").write(rows_.text());
  }

  void announce() override {
    std::cout << console_line("Importance measures written to " + name_) << '\n';
  }

 private:
  std::string name_;
  const symbol_table& names_;
  const event_table& bes_;
  const event_table& ies_;
  importance_file rows_;
  importance::total_conditionals total_;
};

}  // namespace mcsq::app
