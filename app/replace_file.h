#pragma once

#include <string>
#include <string_view>

namespace mcsq {

/// Writes `text` as the whole content of the file `name`: into a temporary
/// file beside it, then renamed into place, so that a failure never leaves a
/// half file under the real name and an earlier file stays until the new one
/// is complete. `what` names the file in the message of the `run_error`
/// thrown on failure ("importance file").
void replace_file(const std::string& name, const std::string& text, std::string_view what);

}  // namespace mcsq
