#include "app/output/run_files.h"

namespace mcsq {

std::vector<run_file> run_files(const options& args, const std::string& outname) {
  std::vector<run_file> files{{outname + ".csv", "the summary file"}};
  if (args.importance) files.push_back({outname + ".importance.csv", "the importance file"});
  return files;
}

}  // namespace mcsq
