#pragma once

#include <string>

#include "app/command_line.h"

namespace mcsq {

/// The five label lines of the set-up block, each with its line end: the
/// values as typed, "None" for an absent one. The labels are 32 characters
/// long, "Output file" 33.
std::string setup_lines(const options& args, const std::string& outname);

/// Creates (or empties) the results file and writes the set-up block at its
/// head: "Run setup:", an empty line, the five label lines. The file stays
/// open and locked for the rest of the run (`open_results_file`).
void create_results_file(const std::string& outname, const std::string& lines);

}  // namespace mcsq
