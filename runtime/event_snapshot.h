// Switching the record to the values of the last event and back, for
// relations that between events keep the value they had at the last event.
#pragma once

struct record_view_s {
    double time;
    double* states;
    double* statesDerivatives;
    double* algebraics;
};

// Points the record's time, states, derivatives and algebraics at the
// last-event snapshot; returns what they were.
record_view_s switchToLastEventSnapshot();

void restoreRecordView(const record_view_s& view);
