#include "app/output/run_files.h"

namespace mcsq {

std::vector<run_file> run_files(const options& args, const std::string& outname) {
  std::vector<run_file> files{{outname + ".csv", "the summary file"}};
  if (args.importance) files.push_back({outname + ".importance.csv", "the importance file"});
  if (args.uncertainty) {
    files.push_back({outname + ".uncertainty.csv", "the uncertainty file"});
    files.push_back({outname + ".uncertainty.svg", "the uncertainty picture"});
  }
  return files;
}

}  // namespace mcsq
