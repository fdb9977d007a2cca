#include "app/output/cutset_report_file.h"

#include "analysis/common/number_text.h"
#include "app/output/results_file.h"

namespace mcsq::app {

cutset_report_file::cutset_report_file(const symbol_table& names,
                                       const input::substitution_map& sub_map)
    : names_(names), original_(names.size()), event_text_(names.size()) {
  for (symbol s = 0; s < original_.size(); ++s) original_[s] = s;
  for (const auto& [old_name, new_name] : sub_map) original_[new_name] = old_name;
  text_ = "IE,Rank,Frequency,Share,Cumulative share,Portion,Events\n";
}

void cutset_report_file::begin_ie(symbol ie, double frequency) {
  ie_field_ = csv_field(names_.name(ie)) + ',';
  ie_frequency_ = frequency;
  cumulative_ = 0.0;
  rank_ = 0;
}

void cutset_report_file::add(double frequency, bool bdd_portion, cutset_list::row events) {
  text_ += ie_field_;
  text_ += std::to_string(++rank_);
  text_ += ',';
  append_double_text(text_, frequency);
  text_ += ',';
  if (ie_frequency_ != 0.0) {
    const double share = frequency / ie_frequency_;
    cumulative_ += share;
    append_double_text(text_, share);
    text_ += ',';
    append_double_text(text_, cumulative_);
  } else {
    text_ += ',';
  }
  text_ += bdd_portion ? ",BDD," : ",MCUB,";
  std::string field;
  bool first = true;
  for (symbol e : events) {
    if (!first) field += ' ';
    first = false;
    field += event_text(e);
  }
  text_ += csv_field(field);
  text_ += '\n';
}

const std::string& cutset_report_file::event_text(symbol event) {
  // Symbols interned after the table was made (none today) get a slot too.
  if (event >= event_text_.size()) {
    event_text_.resize(std::size_t{event} + 1);
    for (symbol s = static_cast<symbol>(original_.size()); s <= event; ++s) original_.push_back(s);
  }
  std::string& text = event_text_[event];
  if (!text.empty()) return text;
  const std::string_view name = names_.name(original_[event]);
  // Quoted: the empty name (unquoted it would be no field at all), a name
  // with the separator or a line end, and one that begins with a quote.
  const bool plain =
      !name.empty() && name.find_first_of(" \n\r") == std::string_view::npos && name.front() != '"';
  text = plain ? std::string(name) : quoted(name);
  return text;
}

}  // namespace mcsq::app
