#pragma once

#include <string>
#include <string_view>

namespace mcsq {

/// Writes out what the console (standard output) holds buffered and checks
/// that everything written to it so far arrived: a full device, a closed or
/// broken output throws a `run_error`, so that a run whose log is lost never
/// passes as a success. The error indicator of the stream is sticky, so a
/// failure of any earlier write is caught here too.
void flush_console();

/// `text` with every control character written out, so that names from the
/// input cannot drive a terminal: the C0 controls (line ends included
/// unless `keep_line_ends`), DEL and the C1 controls in their UTF-8 form
/// (U+0080..U+009F) become "\x1b"-style escapes of their bytes, and so does
/// every byte that is no part of a well-formed UTF-8 sequence (a lone 0x9b
/// is a control on a terminal that does not read UTF-8). Everything else,
/// well-formed UTF-8 letters included, stays as it is.
std::string escape_controls(std::string_view text, bool keep_line_ends = false);

/// A console line (without its line end) as it is shown: escaped as
/// `escape_controls` does when standard output is a terminal, byte for byte
/// otherwise (a file or a pipe takes what the results file takes).
std::string console_line(std::string_view line);
/// Console text of several lines: as `console_line`, line ends kept.
std::string console_text(std::string_view text);

}  // namespace mcsq
