#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/output/run_files.h"

namespace mcsq::app {

/// The five label lines of the set-up block, each with its line end: the
/// values as typed, "None" for an absent one. The labels are 32 characters
/// long, "Output file" 33.
std::string setup_lines(const options& args, const std::string& outname);

/// Creates (or empties) the results file and writes the set-up block at its
/// head: "Run setup:", an empty line, the five label lines. The file stays
/// open and locked for the rest of the run (`open_results_file`).
/// `replaced`: the files the run replaces at its end, which the lock on the
/// results file covers too.
void create_results_file(const std::string& outname, const std::string& lines,
                         const std::vector<run_file>& replaced = {});

}  // namespace mcsq::app
