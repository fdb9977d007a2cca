#include "app/setup_block.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "analysis/common/run_error.h"

namespace mcsq {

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

void create_results_file(const std::string& outname, const std::string& lines) {
  std::FILE* file = std::fopen(outname.c_str(), "w");
  if (file == nullptr) {
    throw run_error("cannot create the results file '" + outname + "': " + std::strerror(errno));
  }
  std::string text = "Run setup:\n\n" + lines;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int saved = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    saved = errno;
  }
  if (!written) {
    throw run_error("cannot write the results file '" + outname + "': " + std::strerror(saved));
  }
}

}  // namespace mcsq
