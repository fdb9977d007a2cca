/*
 * Turns finished importance rows into one CSV string and passes such a string to replace_file for
 * storing. importance_table first sets up two tables indexed by symbol, one for names before
 * renaming and one for cached text. It then runs the same row-building lambda over the IE blocks
 * and, last, the total.
 */
#include "app/importance_file.h"

#include "analysis/common/number_text.h"
#include "app/replace_file.h"
#include "app/results_file.h"

namespace mcsq {

std::string importance_table(const std::vector<importance_block>& ies,
                             const std::vector<quantify::importance::importance_row>& total,
                             const symbol_table& names, const input::substitution_map& sub_map) {
  // Starts as the identity, so an event that sub_map does not rename keeps its own name.
  std::vector<symbol> original(names.size());
  for (symbol s = 0; s < original.size(); ++s) original[s] = s;
  for (const auto& [old_name, new_name] : sub_map) original[new_name] = old_name;

  std::vector<std::string> be_texts(names.size());
  std::size_t rows = total.size();
  for (const auto& block : ies) rows += block.rows.size();
  std::string text;
  text.reserve(64 + rows * 120);  // five numbers of up to 24 characters and two names
  text += "Scope,IE,BE,Probability,Birnbaum,Fussell-Vesely,RAW,RRW\n";
  auto add_rows = [&](const std::string& scope,
                      const std::vector<quantify::importance::importance_row>& rows) {
    for (const auto& row : rows) {
      text += scope;
      // A BE's name and value stand in a row per IE: their text is made once.
      std::string& be_text = be_texts[row.be];
      // Empty means not made yet, since a finished entry holds at least a comma. The probability
      // comes from the first row that names the BE and is reused for its later rows.
      if (be_text.empty()) {
        be_text = csv_field(names.name(original[row.be])) + ',';
        append_double_text(be_text, row.probability);
      }
      text += be_text;
      // Room for four numbers, each with its leading comma, and the newline. No terminating null
      // is written, hence the append by length.
      char numbers[4 * (double_text_max + 1) + 1];
      char* at = numbers;
      for (double v : {row.birnbaum, row.fussell_vesely, row.raw, row.rrw}) {
        *at++ = ',';
        at = write_double_text(at, v);
      }
      *at++ = '\n';
      text.append(numbers, static_cast<std::size_t>(at - numbers));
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
