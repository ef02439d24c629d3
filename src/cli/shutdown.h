// The one shutdown rule for the run modes: on SIGTERM, Ctrl-C or the
// window closing, stop accepting, give the requests still running a short
// grace, then end the process whether they finished or not. A request may
// wait on a planner that sleeps or on a stalled phone read; neither may
// keep the process alive. An apply that has not yet sent the layout is
// given up; one that has sent it is left to the phone, whose backup is
// already on disk, and the next read shows the phone as it is.
//
// Thread-safe; called once per run.
#pragma once

#include <chrono>
#include <string>

namespace corvane::cli {

// Short enough that the whole stop takes under two seconds.
inline constexpr std::chrono::milliseconds kStopGrace{1500};

// Ends the process with status 0 after `grace`, unless it ended before:
// flushes the standard streams and removes `leftover` (a file the normal
// end would have removed; empty for none) first.
void ExitAfterGrace(std::chrono::milliseconds grace, std::string leftover = "");

}  // namespace corvane::cli
