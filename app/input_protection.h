#pragma once

#include <string>
#include <vector>

#include "app/output/run_files.h"

namespace mcsq::app {

/// A run must never destroy a file it reads, nor write one of its files over
/// another: throws a `run_error` naming both files when an output of
/// `outputs` is an input of `inputs`, or when the BDD dump of the working
/// directory (an output named "negative_value.JSON") is another output; a
/// file counts as the same under any spelling of its path, through a
/// symbolic or a hard link, and also when it does not exist yet. Called with
/// `run_inputs` and `run_outputs_written` before any file of the run is
/// created.
void ensure_inputs_kept(const std::vector<run_file>& inputs, const std::vector<run_file>& outputs);

}  // namespace mcsq::app
