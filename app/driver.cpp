#include "app/driver.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/common/console.h"
#include "analysis/common/current_task.h"
#include "analysis/common/cutset_list.h"
#include "analysis/common/event_value.h"
#include "analysis/common/number_text.h"
#include "analysis/common/run_error.h"
#include "analysis/common/symbol_table.h"
#include "analysis/common/timestamp.h"
#include "analysis/engine/buddy_engine.h"
#include "analysis/input/check_no_prob.h"
#include "analysis/input/load_json.h"
#include "analysis/input/preprocess.h"
#include "analysis/partition/split_mcs_standard.h"
#include "analysis/quantify/create_bdd.h"
#include "analysis/quantify/join_portions.h"
#include "analysis/quantify/mcub_cutset_quantifier.h"
#include "analysis/quantify/quantify_node.h"
#include "analysis/quantify/recursion_allowance.h"
#include "app/analyses/analyses.h"
#include "app/engine_selection.h"
#include "app/output/negative_value_dump.h"
#include "app/output/results_file.h"
#include "app/output/run_files.h"
#include "app/output/run_outputs.h"
#if MCSQ_USE_CUDD
#include "analysis/engine/cudd_engine.h"
#endif

namespace mcsq::app {

namespace {

/// A line shown on the console and written to the results file alike.
void both(results_file& file, const std::string& line) {
  // Only the console copy goes through console_line; the file receives the text unchanged.
  std::cout << console_line(line) << '\n';
  file.line(line);
}

/// Appends the dummy initiating event to every cut set of an input that
/// names none.
cutset_list with_dummy_ie(const cutset_list& cutsets, symbol no_ie) {
  cutset_list out;
  // Every row grows by one element: 3 cut sets holding 7 elements in all need room for 10.
  out.reserve(cutsets.size(), cutsets.elements().size() + cutsets.size());
  for (auto row : cutsets) {
    for (symbol s : row) out.add(s);
    out.add(no_ie);
    out.close_row();
  }
  return out;
}

template <engine::bdd_engine E>
void analyse(const options& args, const std::string& outname, double cut_off,
             const run_start& start) {
  std::cout << "recursion limit  " << quantify::recursion_allowance << '\n';

  task_scope preparing("loading and splitting the cut sets");
  symbol_table names;
  auto [cutsets, ies, bes] = input::load_json(args.json_file, names);
  input::substitution_map sub_map;
  {
    auto [subs, new_bes, new_mcs] = input::preprocess(std::move(bes), cutsets, names);
    sub_map = std::move(subs);
    bes = std::move(new_bes);
    cutsets = std::move(new_mcs);
  }

  if (args.quant_switch && *args.quant_switch == "smart") {
    std::cout << "Smart mode not supported in this version. Continuing with Standard.\n";
  }

  if (ies.empty()) {
    std::cout << "No IE found. Creating a dummy IE named NO_IE.\n";
    symbol no_ie = names.intern("NO_IE");
    if (bes.contains(no_ie)) {
      throw run_error(
          "the input has no IE, so its cut sets go to the dummy IE 'NO_IE', which is "
          "already the name of a BE of the table; the BE would be taken for the IE "
          "and vanish from every cut set");
    }
    ies.insert(no_ie, event_value::of(1.0));
    cutsets = with_dummy_ie(cutsets, no_ie);
  }

  auto [bdd_cutsets, mcub_cutsets, be_list] =
      partition::split_mcs_standard(ies, bes, cutsets, cut_off);
  cutsets = cutset_list();  // every later stage works on the two portions

  double frequency = 0.0;
  struct ie_result {
    symbol key;
    double f1, f2, f;
  };
  std::vector<ie_result> rows;
  rows.reserve(ies.size());

  auto analyses = make_analyses<E>(args, outname, {names, sub_map, bes, ies}, start.uncertainty,
                                   start.sensitivity, start.groups);
  if (start.model_accepted) start.model_accepted();
  results_file file(outname);
  for (const auto& [key, ie_value] : ies) {
    const std::string name(names.name(key));
    task_scope quantifying("quantifying initiating event '" + name + "'");
    std::cout << console_line("Processing " + name) << '\n';

    std::optional<std::pair<typename E::manager, typename E::node>> diagram;
    const cutset_list* bdd_mcs = bdd_cutsets.find(key);
    double f1 = 0.0;
    if (bdd_mcs != nullptr) {
      std::cout << timestamp() << '\n';
      std::cout << "Checking for non-probability events\n";
      input::check_no_prob(*bdd_mcs, bes, names);
      std::cout << console_line("Processing  " + name) << '\n';
      diagram.emplace(quantify::create_bdd<E>(*bdd_mcs, be_list, names, name));
      auto& [bdd, top] = *diagram;
      file.line("BDD generated  " + timestamp());
      file.line(bdd.text());
      both(file, "Processing  " + std::to_string(bdd_mcs->size()) + "  cutsets with BDD");
      f1 = quantify::quantify_node<E>(bdd, top, bes, ies, names) * read_double(ie_value, name);
      if (f1 < 0.0) write_negative_value_dump(bdd, top);
    }
    both(file, name + " f1 =  " + double_text(f1));

    const cutset_list* mcub_mcs = mcub_cutsets.find(key);
    double f2 = 0.0;
    if (mcub_mcs != nullptr) {
      both(file, "Processing  " + std::to_string(mcub_mcs->size()) + "  cutsets with MCUB");
      quantify::mcub_cutset_quantifier qnt(*mcub_mcs, bes, names);
      f2 = qnt.quantify() * read_double(ie_value, name);
    }
    both(file, name + " f2 =  " + double_text(f2));

    // The frequency is read only for an IE that has a portion.
    double ie_frequency = bdd_mcs || mcub_mcs ? read_double(ie_value, name) : 0.0;
    double f = quantify::join_portions(f1, f2, ie_frequency);
    if (f != 0.0) {
      both(file, name + " MCUB contribution  " + double_text((100.0 * f2) / f) + " %");
    }
    both(file, "Frequency for :  " + name + " = " + double_text(f));
    frequency += f;
    rows.push_back({key, f1, f2, f});
    const finished_ie<E> done{key,
                              name,
                              diagram ? &diagram->first : nullptr,
                              diagram ? &diagram->second : nullptr,
                              bdd_mcs,
                              mcub_mcs,
                              ie_frequency,
                              f1,
                              f2,
                              f};
    for (auto& analysis : analyses) analysis->take(done);
    file.flush();
    flush_console();
  }
  file.close();
  task_scope summing("writing the total and the summary file");

  const std::string total = "Total Frequency :  " + double_text(frequency);
  std::string table =
      "Detailed Results Table\nIE, BDD Frequency, MCUB Frequency, Total Frequency per IE\n";
  for (const auto& row : rows) {
    table += csv_field(names.name(row.key)) + "," + sci4_text(row.f1) + "," + sci4_text(row.f2) +
             "," + sci4_text(row.f) + "\n";
  }
  std::cout << total << "\n\n" << console_text(table);
  run_outputs outputs;
  outputs.add(outname + ".csv", "the summary file")
      .write(timestamp() + "\n" + total + "\n" + table);
  for (auto& analysis : analyses) analysis->write(outputs, frequency);
  // A file of the run's set that no analysis wrote this time (one whose
  // analysis failed) must not stay beside the new ones from an earlier run.
  for (const run_file& f : outputs.commit_all(run_files(args, outname))) {
    std::cout << console_line("Removed " + f.what + " " + f.name +
                              " of an earlier run: this run wrote none in its place")
              << '\n';
  }
  for (auto& analysis : analyses) analysis->announce();
  std::cout << timestamp() << '\n';
}

}  // namespace

void main(const options& args, const std::string& outname, double cut_off,
          const run_start& start) {
#if MCSQ_USE_CUDD
  if (selected_engine()._bdd == engine_id::cudd) {
    analyse<engine::cudd_engine>(args, outname, cut_off, start);
    return;
  }
#endif
  analyse<engine::buddy_engine>(args, outname, cut_off, start);
}

}  // namespace mcsq::app
