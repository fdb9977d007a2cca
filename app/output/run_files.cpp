#include "app/output/run_files.h"

namespace mcsq {

std::vector<run_file> run_files(const options& args, const std::string& outname) {
  std::vector<run_file> files{{outname + ".csv", "the summary file"}};
  if (args.importance) files.push_back({outname + ".importance.csv", "the importance file"});
  if (args.results_table) files.push_back({outname + ".results.csv", "the results table"});
  if (args.cutset_report_size > 0) {
    files.push_back({outname + ".cutsets.csv", "the cut-set report"});
  }
  if (args.uncertainty) {
    files.push_back({outname + ".uncertainty.csv", "the uncertainty file"});
    files.push_back({outname + ".uncertainty.svg", "the uncertainty picture"});
  }
  if (args.sensitivity) files.push_back({outname + ".sensitivity.csv", "the sensitivity results"});
  if (args.groups) {
    files.push_back({outname + ".group-importance.csv", "the group importance file"});
  }
  return files;
}

}  // namespace mcsq
