#include "app/output/results_table_file.h"

#include "analysis/common/number_text.h"
#include "app/output/results_file.h"

namespace mcsq::app {

results_table_file::results_table_file()
    : text_(
          "IE,IE frequency,BDD cut sets,MCUB cut sets,BDD frequency,MCUB frequency,Frequency,"
          "MCUB share\n") {}

void results_table_file::add_ie(std::string_view ie, std::optional<double> ie_frequency,
                                std::size_t bdd_cutsets, std::size_t mcub_cutsets, double f1,
                                double f2, double f) {
  text_ += csv_field(ie);
  text_ += ',';
  if (ie_frequency) append_double_text(text_, *ie_frequency);
  add_figures(bdd_cutsets, mcub_cutsets, f1, f2, f);
  bdd_total_ += bdd_cutsets;
  mcub_total_ += mcub_cutsets;
  f1_total_ += f1;
  f2_total_ += f2;
}

void results_table_file::add_total(double frequency) {
  // The helper starts with a comma, so the IE frequency field stays empty: "Total,,12,…".
  text_ += "Total,";
  // The total frequency is the caller's; f is not summed here.
  add_figures(bdd_total_, mcub_total_, f1_total_, f2_total_, frequency);
}

void results_table_file::add_figures(std::size_t bdd_cutsets, std::size_t mcub_cutsets, double f1,
                                     double f2, double f) {
  text_ += ',' + std::to_string(bdd_cutsets) + ',' + std::to_string(mcub_cutsets) + ',';
  append_double_text(text_, f1);
  text_ += ',';
  append_double_text(text_, f2);
  text_ += ',';
  append_double_text(text_, f);
  text_ += ',';
  // At 0 the division would give inf or NaN.
  if (f != 0.0) append_double_text(text_, f2 / f);
  text_ += '\n';
}

}  // namespace mcsq::app
