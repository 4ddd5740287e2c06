// The step planner: where the next solver step ends and how far the solver
// may integrate in it.
#pragma once

// End of the next step from model time t with output interval h: the next
// output point, queued time event or tstop, whichever comes first. Keeps
// the record's lastOutputTime and emitNow, and takes a reached time event
// off the queue (reachedTimeEvent, nextTimeEvent). Queue tops that are not
// after the record's time are dropped first.
double newTime(double t, double h, double tstop);

// The limit the solver must not integrate beyond in this step.
double nextTStop(const double& tout, const double& tstop);
