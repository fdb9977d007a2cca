#pragma once

#include <optional>
#include <string>

namespace mcsq {

/// A run must never destroy its own input: throws a `run_error` naming both
/// when `output` is the cut-set file `input` itself, under the same path,
/// another spelling of it, a symbolic or a hard link. Called for the results
/// file and the summary file before either is created.
void ensure_not_input(const std::optional<std::string>& input, const std::string& output);

/// The negative-value dump "negative_value.JSON" of the working directory
/// must never replace the input, the results file or the summary file:
/// throws a `run_error` naming both when it is one of them, under any
/// spelling or link. Called before any file of the run is created.
void ensure_dump_apart(const std::optional<std::string>& input, const std::string& outname);

}  // namespace mcsq
