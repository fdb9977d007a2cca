#pragma once

#include <iostream>
#include <optional>
#include <string>

#include "analysis/common/symbol_table.h"
#include "app/analyses/ie_analysis.h"
#include "app/output/results_table_file.h"

namespace mcsq::app {

/// Every IE's figures as the run printed them, at full precision, in
/// `outname`.results.csv.
template <engine::bdd_engine E>
class results_table_analysis final : public ie_analysis<E> {
 public:
  explicit results_table_analysis(std::string outname)
      : name_(std::move(outname) + ".results.csv") {}

  void take(const finished_ie<E>& ie) override {
    const bool has_cutsets = ie.bdd_mcs != nullptr || ie.mcub_mcs != nullptr;
    // Without any portion the IE's frequency is a 0 that was not read, so nullopt is passed to
    // keep it apart from a real 0. A missing list counts as 0 cut sets.
    rows_.add_ie(ie.name, has_cutsets ? std::optional<double>(ie.ie_frequency) : std::nullopt,
                 ie.bdd_mcs ? ie.bdd_mcs->size() : 0, ie.mcub_mcs ? ie.mcub_mcs->size() : 0, ie.f1,
                 ie.f2, ie.f);
  }

  void write(run_outputs& outputs, double frequency) override {
    rows_.add_total(frequency);
    outputs.add(name_, "the results table").write(rows_.text());
  }

  void announce() override { std::cout << "Results table written to " << name_ << '\n'; }

 private:
  std::string name_;
  results_table_file rows_;
};

}  // namespace mcsq::app
