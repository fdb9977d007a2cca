#include "app/output/run_files.h"

#include "app/output/negative_value_dump.h"

namespace mcsq::app {

namespace {

/// A file a run replaces at its end: the results-file name followed by
/// `ending`, written when `wanted` says the options ask for it.
struct output_kind {
  const char* ending;
  const char* what;
  bool (*wanted)(const options&);
};

const output_kind output_kinds[] = {
    {".csv", "the summary file", [](const options&) { return true; }},
    {".importance.csv", "the importance file", [](const options& a) { return a.importance; }},
    {".results.csv", "the results table", [](const options& a) { return a.results_table; }},
    {".cutsets.csv", "the cut-set report",
     [](const options& a) { return a.cutset_report_size > 0; }},
    {".uncertainty.csv", "the uncertainty file",
     [](const options& a) { return a.uncertainty.has_value(); }},
    {".uncertainty.svg", "the uncertainty picture",
     [](const options& a) { return a.uncertainty.has_value(); }},
    {".sensitivity.csv", "the sensitivity results",
     [](const options& a) { return a.sensitivity.has_value(); }},
    {".group-importance.csv", "the group importance file",
     [](const options& a) { return a.groups.has_value(); }},
};

}  // namespace

std::vector<run_file> run_inputs(const options& args) {
  std::vector<run_file> files;
  if (args.json_file) files.push_back({*args.json_file, "the cut-set file"});
  if (args.uncertainty) files.push_back({*args.uncertainty, "the uncertainty file"});
  if (args.sensitivity) files.push_back({*args.sensitivity, "the sensitivity file"});
  if (args.groups) files.push_back({*args.groups, "the groups file"});
  return files;
}

const std::vector<std::string>& output_endings() {
  static const std::vector<std::string> endings = [] {
    std::vector<std::string> all{""};
    for (const output_kind& kind : output_kinds) all.emplace_back(kind.ending);
    return all;
  }();
  return endings;
}

std::vector<run_file> run_files(const options& args, const std::string& outname) {
  std::vector<run_file> files;
  int mark = 0;
  for (const output_kind& kind : output_kinds) {
    ++mark;
    if (kind.wanted(args)) files.push_back({outname + kind.ending, kind.what, mark});
  }
  return files;
}

std::vector<run_file> run_outputs_written(const options& args, const std::string& outname) {
  std::vector<run_file> files{{outname, "the results file", 0}};
  for (run_file& f : run_files(args, outname)) files.push_back(std::move(f));
  files.push_back({negative_value_dump, "the BDD dump"});
  return files;
}

}  // namespace mcsq::app
