#include "app/output/what_if_files.h"

#include "analysis/common/number_text.h"
#include "analysis/importance/importance_measures.h"
#include "app/output/results_file.h"

namespace mcsq::app {

namespace {

void add_numbers(std::string& text, std::initializer_list<double> numbers) {
  for (double v : numbers) {
    text += ',';
    append_double_text(text, v);
  }
  text += '\n';
}

}  // namespace

std::string sensitivity_csv(const std::vector<std::string>& cases,
                            const std::vector<what_if_scope>& ies, const what_if_scope& total) {
  using importance::ratio;
  std::string text = "Case,IE,Frequency,Base frequency,Ratio\n";
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const std::string name = csv_field(cases[c]) + ',';
    for (const what_if_scope& ie : ies) {
      text += name + csv_field(ie.ie);
      add_numbers(text, {ie.lanes[c], ie.base, ratio(ie.lanes[c], ie.base)});
    }
    text += name + "Total";
    add_numbers(text, {total.lanes[c], total.base, ratio(total.lanes[c], total.base)});
  }
  return text;
}

std::string group_importance_csv(const std::vector<group_heading>& groups,
                                 const std::vector<what_if_scope>& ies,
                                 const what_if_scope& total) {
  using importance::ratio;
  std::string text =
      "Scope,IE,Group,Members,Fussell-Vesely,RAW,RRW,Frequency with the group failed,"
      "Frequency with the group working\n";
  auto add = [&](const std::string& scope, const what_if_scope& s) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const double f = s.base, working = s.lanes[2 * g], failed = s.lanes[2 * g + 1];
      text += scope + csv_field(groups[g].name) + ',' + std::to_string(groups[g].members);
      add_numbers(text, {ratio(s.shares[g], f), ratio(failed, f), ratio(f, working), failed, working});
    }
  };
  for (const what_if_scope& ie : ies) add("IE," + csv_field(ie.ie) + ',', ie);
  add("Total,,", total);
  return text;
}

}  // namespace mcsq::app
