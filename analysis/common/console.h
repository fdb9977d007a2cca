#pragma once

namespace mcsq {

/// Writes out what the console (standard output) holds buffered and checks
/// that everything written to it so far arrived: a full device, a closed or
/// broken output throws a `run_error`, so that a run whose log is lost never
/// passes as a success. The error indicator of the stream is sticky, so a
/// failure of any earlier write is caught here too.
void flush_console();

}  // namespace mcsq
