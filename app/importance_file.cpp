#include "app/importance_file.h"

#include "analysis/common/number_text.h"
#include "app/replace_file.h"
#include "app/results_file.h"

namespace mcsq {

std::string importance_table(const std::vector<importance_block>& ies,
                             const std::vector<quantify::importance::importance_row>& total,
                             const symbol_table& names, const input::substitution_map& sub_map) {
  std::vector<symbol> original(names.size());
  for (symbol s = 0; s < original.size(); ++s) original[s] = s;
  for (const auto& [old_name, new_name] : sub_map) original[new_name] = old_name;

  std::string text = "Scope,IE,BE,Probability,Birnbaum,Fussell-Vesely,RAW,RRW\n";
  auto add_rows = [&](const std::string& scope,
                      const std::vector<quantify::importance::importance_row>& rows) {
    for (const auto& row : rows) {
      text += scope;
      text += csv_field(names.name(original[row.be]));
      for (double v : {row.probability, row.birnbaum, row.fussell_vesely, row.raw, row.rrw}) {
        text += ',';
        text += double_text(v);
      }
      text += '\n';
    }
  };
  for (const auto& block : ies) add_rows("IE," + csv_field(names.name(block.ie)) + ",", block.rows);
  add_rows("Total,,", total);
  return text;
}

void write_importance_file(const std::string& name, const std::string& text) {
  replace_file(name, text, "importance file");
}

}  // namespace mcsq
