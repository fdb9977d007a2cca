#pragma once

namespace mcsq::app {

/// From here on SIGINT, SIGTERM, SIGHUP and every other signal that would end
/// the process by default and may be caught (SIGQUIT, SIGUSR1, SIGALRM,
/// SIGXCPU and the like, not the program's own faults) stop the run cleanly:
/// a thread of its own waits for them (they are blocked in every other
/// thread), removes the temporary files of the run (the summary file, the
/// files of the analyses and the BDD dump are not yet under their names),
/// reports the signal on standard error and ends the process with exit
/// status 128 + the signal's number. A signal that comes once the run's last
/// files are in place is reported as such: the files are complete, only the
/// console lines after them are missing. SIGXFSZ is ignored: a write beyond the
/// file-size limit fails with EFBIG and is reported as any write failure. The results file keeps
/// the IE blocks finished so far: it is flushed after each of them.
///
/// Call it before any other thread is started, so that they inherit the
/// blocked signals. If the waiting thread cannot be started, the signals keep
/// their default action.
void stop_cleanly_on_signals();

}  // namespace mcsq::app
