#include "app/output/importance_file.h"

#include "analysis/common/number_text.h"
#include "app/output/temporary_file.h"
#include "app/output/results_file.h"

namespace mcsq::app {

importance_file::importance_file(const symbol_table& names, const input::substitution_map& sub_map)
    : names_(names), original_(names.size()), be_text_(names.size()) {
  for (symbol s = 0; s < original_.size(); ++s) original_[s] = s;
  // Replaces the identity set above for renamed symbols: with A renamed to B, a row for B prints
  // A.
  for (const auto& [old_name, new_name] : sub_map) original_[new_name] = old_name;
  text_ = "Scope,IE,BE,Probability,Birnbaum,Fussell-Vesely,RAW,RRW\n";
}

void importance_file::add_ie(symbol ie, const std::vector<importance::importance_row>& rows) {
  add_rows("IE," + csv_field(names_.name(ie)) + ",", rows);
}

void importance_file::add_total(const std::vector<importance::importance_row>& rows) {
  add_rows("Total,,", rows);
}

void importance_file::add_rows(const std::string& scope,
                               const std::vector<importance::importance_row>& rows) {
  for (const auto& row : rows) {
    text_ += scope;
    // A BE's name and value stand in a row per IE: their text is made once.
    std::string& be_text = be_text_[row.be];
    if (be_text.empty()) {
      be_text = csv_field(names_.name(original_[row.be])) + ',';
      append_double_text(be_text, row.probability);
    }
    text_ += be_text;
    char numbers[4 * (double_text_max + 1) + 1];
    char* at = numbers;
    for (double v : {row.birnbaum, row.fussell_vesely, row.raw, row.rrw}) {
      *at++ = ',';
      at = write_double_text(at, v);
    }
    *at++ = '\n';
    text_.append(numbers, static_cast<std::size_t>(at - numbers));
  }
}

}  // namespace mcsq::app
