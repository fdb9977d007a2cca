#include "app/setup_block.h"

#include "app/output/results_file.h"

namespace mcsq::app {

namespace {
std::string shown(const std::optional<std::string>& value) { return value ? *value : "None"; }
}  // namespace

std::string setup_lines(const options& args, const std::string& outname) {
  std::string text;
  text += "Input file                     : " + shown(args.json_file) + "\n";
  text += "Max. number of MCS to form BDD : " + shown(args.mcs_limit) + "\n";
  text += "MCS split mode                 : " + shown(args.quant_switch) + "\n";
  text += "Smart mode probability limit   : " + shown(args.p_limit) + "\n";
  text += "Output file                     : " + outname + "\n";
  return text;
}

void create_results_file(const std::string& outname, const std::string& lines,
                         const std::vector<run_file>& replaced) {
  open_results_file(outname, "Run setup:\n\n" + lines, replaced);
}

}  // namespace mcsq::app
