#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "analysis/common/event_value.h"
#include "analysis/common/symbol_table.h"
#include "analysis/sensitivity/case_evaluation.h"
#include "analysis/sensitivity/case_values.h"
#include "analysis/evaluation/flat_diagram.h"
#include "app/analyses/ie_analysis.h"
#include "analysis/uncertainty/sampling_run.h"
#include "app/analyses/uncertainty_analysis.h"

namespace mcsq::app {

/// Quantifies an IE the run has finished once per case, each case a list of
/// event settings: on the diagram the run built (read once into plain
/// arrays) and by the MCUB of its cut sets, with the point values of the run
/// wherever a case leaves an event alone.
template <engine::bdd_engine E>
class case_runner {
 public:
  case_runner(const symbol_table& names, const event_table& bes, const event_table& ies)
      : names_(names),
        bes_(bes),
        ies_(ies),
        be_slot_(names.size(), UINT32_MAX),
        ie_slot_(names.size(), UINT32_MAX),
        threads_(uncertainty::sampling_threads()) {}

  /// Reads `ie` in: its diagram, its MCUB cut sets and the point values
  /// of their events, each event in a slot of its own, until the next call.
  void bind(const finished_ie<E>& ie) {
    for (auto [s, as_ie] : slot_event_) (as_ie ? ie_slot_ : be_slot_)[s] = UINT32_MAX;
    slot_event_.clear();
    model_ = {};
    diagram_.reset();
    key_ = ie.key;
    if (ie.bdd != nullptr) diagram_.emplace(evaluation::flatten<E>(*ie.bdd, *ie.top));
    auto slot = [&](symbol s, bool as_ie) -> std::uint32_t {
      auto& of = as_ie ? ie_slot_ : be_slot_;
      if (of[s] != UINT32_MAX) return of[s];
      of[s] = static_cast<std::uint32_t>(model_.slots.size());
      uncertainty::value_source point;
      const event_value* value = (as_ie ? ies_ : bes_).find(s);
      point.value = value != nullptr ? read_double(*value, names_.name(s)) : 0.0;
      model_.slots.push_back(point);
      slot_event_.emplace_back(s, as_ie);
      return of[s];
    };
    if (diagram_) {
      model_.diagram = &*diagram_;
      for (const std::string& var : diagram_->variables) {
        // A variable counts with its IE's frequency when it names an IE, as
        // the evaluation reads it.
        symbol s = names_.find(var);
        model_.diagram_slot.push_back(slot(s, ies_.find(s) != nullptr));
      }
    }
    if (ie.mcub_mcs != nullptr) {
      model_.has_mcub = true;
      for (auto row : *ie.mcub_mcs) {
        for (symbol s : row) model_.mcub_items.push_back(slot(s, false));
        model_.mcub_start.push_back(model_.mcub_items.size());
      }
    }
    model_.has_portion = ie.bdd_mcs != nullptr || ie.mcub_mcs != nullptr;
    model_.frequency.value = ie.ie_frequency;
  }

  /// The frequency of the IE read in last in every case of `cases`, in
  /// their order.
  std::vector<double> evaluate(const std::vector<std::vector<sensitivity::event_setting>>& cases) {
    std::vector<std::vector<sensitivity::slot_setting>> lanes(cases.size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
      for (const sensitivity::event_setting& s : cases[c]) {
        if (s.as_ie && s.event == key_) lanes[c].push_back({sensitivity::ie_frequency, s.value});
        std::uint32_t j = (s.as_ie ? ie_slot_ : be_slot_)[s.event];
        if (j != UINT32_MAX) lanes[c].push_back({j, s.value});
      }
    }
    const auto* d = model_.diagram;
    const auto layout = uncertainty::sampling_layout(d ? d->rows : 0, d ? d->size() : 0,
                                        model_.mcub_items.size(), model_.slots.size(),
                                        /*drawn=*/0, cases.size(), threads_);
    return sensitivity::evaluate_cases(model_, lanes, layout);
  }

  /// The IE read in last, as the batch evaluation takes it.
  const uncertainty::ie_model& model() const { return model_; }
  /// The slot of BE `s` in it, UINT32_MAX when the IE does not name it.
  std::uint32_t be_slot(symbol s) const { return be_slot_[s]; }

 private:
  const symbol_table& names_;
  const event_table& bes_;
  const event_table& ies_;
  std::vector<std::uint32_t> be_slot_, ie_slot_;  // by symbol, for the IE read in
  std::vector<std::pair<symbol, bool>> slot_event_;
  std::optional<evaluation::flat_diagram> diagram_;
  uncertainty::ie_model model_;
  symbol key_ = no_symbol;
  unsigned threads_;
};

}  // namespace mcsq::app
