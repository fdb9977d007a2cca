#include "app/output/run_files.h"

#include "app/output/negative_value_dump.h"

namespace mcsq {

std::vector<run_file> run_inputs(const options& args) {
  std::vector<run_file> files;
  if (args.json_file) files.push_back({*args.json_file, "the cut-set file"});
  if (args.uncertainty) files.push_back({*args.uncertainty, "the uncertainty file"});
  return files;
}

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
  return files;
}

std::vector<run_file> run_outputs_written(const options& args, const std::string& outname) {
  std::vector<run_file> files{{outname, "the results file"}};
  for (run_file& f : run_files(args, outname)) files.push_back(std::move(f));
  files.push_back({negative_value_dump, "the BDD dump"});
  return files;
}

}  // namespace mcsq
