// The stop request (Ctrl-C, SIGTERM, SIGHUP, a server command, a pipe
// message) as the run acts on it: at its next result row, and in the loops
// that write no rows (fits, minimizers, steady-state searches, the
// linearization) at each function evaluation.
#pragma once

// True while a stop request waits; only looks.
bool stopRequested();

// Takes a waiting stop request: false when none waits; else clears it,
// logs where a signal asked for it, and returns true.
bool takeStopRequest();

// The end of the run a stop request makes: "Simulation interrupted", code 0.
[[noreturn]] void endRunOnStop();

// For the loops that write no rows, at each function evaluation: a waiting
// stop request is taken and ends the run (the unfinished loop leaves its
// outputs unwritten).
void endRunIfStopRequested();
