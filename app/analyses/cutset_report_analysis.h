#pragma once

#include <cstddef>
#include <iostream>
#include <string>

#include "analysis/common/event_value.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/input/preprocess.h"
#include "analysis/quantify/top_cutsets.h"
#include "app/analyses/ie_analysis.h"
#include "app/output/cutset_report_file.h"

namespace mcsq::app {

/// The `n` most frequent cut sets of every IE, with their shares of its
/// frequency, in `outname`.cutsets.csv. A cut set's frequency is the IE's
/// frequency times the product of its events' values, multiplied as doubles
/// in the order of its events; an event counts with the value its portion
/// gives it (in the BDD portion an IE's frequency before a BE's value, as the
/// diagram's variables do; in the MCUB portion the BE's value).
template <engine::bdd_engine E>
class cutset_report_analysis final : public ie_analysis<E> {
 public:
  cutset_report_analysis(std::string outname, std::size_t n, const symbol_table& names,
                         const input::substitution_map& sub_map, const event_table& bes,
                         const event_table& ies)
      : name_(std::move(outname) + ".cutsets.csv"),
        n_(n),
        names_(names),
        bes_(bes),
        ies_(ies),
        rows_(names, sub_map) {}

  void take(const finished_ie<E>& ie) override {
    quantify::top_cutsets top(n_);
    const std::size_t bdd_size = ie.bdd_mcs ? ie.bdd_mcs->size() : 0;
    if (ie.bdd_mcs) offer(top, *ie.bdd_mcs, 0, ie.ie_frequency, true);
    if (ie.mcub_mcs) offer(top, *ie.mcub_mcs, bdd_size, ie.ie_frequency, false);
    rows_.begin_ie(ie.key, ie.f);
    for (const auto& c : top.take_ranked()) {
      const bool in_bdd = c.position < bdd_size;
      rows_.add(c.frequency, in_bdd,
                in_bdd ? (*ie.bdd_mcs)[c.position] : (*ie.mcub_mcs)[c.position - bdd_size]);
    }
  }

  void write(run_outputs& outputs, double /*frequency*/) override {
    outputs.add(name_, "the cut-set report").write(rows_.text());
  }

  void announce() override { std::cout << "Cut-set report written to " << name_ << '\n'; }

 private:
  void offer(quantify::top_cutsets& top, const cutset_list& cutsets, std::size_t first,
             double ie_frequency, bool bdd_portion) const {
    const std::size_t n = cutsets.size();
    for (std::size_t r = 0; r < n; ++r) {
      double product = 1.0;
      for (symbol e : cutsets[r]) product *= value(e, bdd_portion);
      top.offer(ie_frequency * product, first + r);
    }
  }

  double value(symbol event, bool bdd_portion) const {
    const event_value* v = bdd_portion ? ies_.find(event) : nullptr;
    if (v == nullptr) v = bes_.find(event);
    if (v == nullptr) {
      throw run_error("event '" + std::string(names_.name(event)) +
                      "' of a cut set is neither a basic event nor an initiating event");
    }
    return read_double(*v, names_.name(event));
  }

  std::string name_;
  std::size_t n_;
  const symbol_table& names_;
  const event_table& bes_;
  const event_table& ies_;
  cutset_report_file rows_;
};

}  // namespace mcsq::app
