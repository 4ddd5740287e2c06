// Switching the record to the values of the last event and back, for
// relations that between events keep the value they had at the last event.
// Inline: every relation of every model evaluation switches.
#pragma once

#include "runtime/run_globals.h"

struct record_view_s {
    double time;
    double* states;
    double* statesDerivatives;
    double* algebraics;
};

// Points the record's time, states, derivatives and algebraics at the
// last-event snapshot; returns what they were.
inline record_view_s switchToLastEventSnapshot() {
    sim_DATA* data = globalData;
    const record_view_s saved = {data->time, data->states, data->statesDerivatives, data->algebraics};
    data->time = data->lastEventTime;
    data->states = data->lastEventStates;
    data->statesDerivatives = data->lastEventStatesDerivatives;
    data->algebraics = data->lastEventAlgebraics;
    return saved;
}

inline void restoreRecordView(const record_view_s& view) {
    sim_DATA* data = globalData;
    data->time = view.time;
    data->states = view.states;
    data->statesDerivatives = view.statesDerivatives;
    data->algebraics = view.algebraics;
}
