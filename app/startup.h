#pragma once

namespace mcsq::app {

/// The program: engine notice, command line, set-up block, hand-over to the
/// driver. Returns the exit status (0 done or help, 1 failure, 2 usage error).
int start(int argc, char** argv);

}  // namespace mcsq::app
