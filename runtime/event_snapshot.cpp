// Switching the record to the last-event snapshot and back.
#include "runtime/event_snapshot.h"

#include "runtime/run_globals.h"

// Swaps the record's time and three array pointers, copying no array values, and returns the old
// four. The caller must keep that view for the restore, since the record holds no other note of
// them.
record_view_s switchToLastEventSnapshot() {
    sim_DATA* data = globalData;
    const record_view_s saved = {data->time, data->states, data->statesDerivatives, data->algebraics};
    data->time = data->lastEventTime;
    data->states = data->lastEventStates;
    data->statesDerivatives = data->lastEventStatesDerivatives;
    data->algebraics = data->lastEventAlgebraics;
    return saved;
}

void restoreRecordView(const record_view_s& view) {
    sim_DATA* data = globalData;
    data->time = view.time;
    data->states = view.states;
    data->statesDerivatives = view.statesDerivatives;
    data->algebraics = view.algebraics;
}
