// Shared pieces of the generated evaluation functions.
#include "runtime/model_helpers.h"

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_events.h"

// Brackets the generated evaluation functions: each begin call takes the pool state, and its
// matching end call must receive what begin returned to undo the changes. The zero-crossing pair
// also swaps states and time.
memory_state_s beginFunctionODE() {
    const memory_state_s state = get_memory_state();
    inUpdate = localData->inInitialization == 0 ? 1 : 0;
    localData->numberOfFunctionEvaluations += 1;
    input_function();
    return state;
}

void endFunctionODE(memory_state_s state) {
    restore_memory_state(state);
    inUpdate = 0;
}

zero_crossing_frame_s beginZeroCrossings(const double* t, double* y) {
    const zero_crossing_frame_s frame = {get_memory_state(), localData->states, localData->time};
    localData->states = y;
    localData->time = *t;
    if (!localData->zeroCrossingEpsMode) functionODE();
    return frame;
}

double timeBoundaryCrossing(long i, double boundary) {
    const double time = localData->time;
    if (localData->zeroCrossingEpsMode) {
        const double hysteresis = globalSimOptions->eventHystersisEps;
        // The offset moves the crossing away from the side just reached: with boundary 2 and eps
        // 0.1, time 2.5 stores +0.1 and returns -0.6, so the sign changes back only below 1.9.
        localData->zeroCrossingEps[i] = time >= boundary ? hysteresis : -hysteresis;
    }
    return boundary - time - localData->zeroCrossingEps[i];
}

void endZeroCrossings(const zero_crossing_frame_s& frame) {
    restore_memory_state(frame.memoryState);
    localData->states = frame.states;
    localData->time = frame.time;
}

bool relationsOnCurrentValues() { return reachedEvent != 0 || localData->inInitialization != 0; }
