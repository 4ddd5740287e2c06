// The process-wide queue of future time events (smallest time on top).
// It outlives runs: nothing clears it between the runs of a server process.
#pragma once

int TimeEventQueueEmpty();

// The smallest queued time (DBL_MAX for an empty queue, which callers
// check first).
double TimeEventQueueTop();

// Removes the top and every following top Equal to it; nothing when empty.
void TimeEventQueuePop();

// Queues t unless it is not after the record's time or is Equal to the
// top; logs the queue when event logging is on.
void AddTimeEvent(double t);

// Logs the queue in ascending order; the queue is unchanged.
void printTimeEventQueue();
