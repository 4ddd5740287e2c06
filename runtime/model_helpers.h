// Helpers shared by the generated model units: the prologue and epilogue
// of functionODE, the frame and hysteresis rule of function_zeroCrossing,
// and the snapshot rule of relations. functionDAE_res (model_unit.h) is
// provided by the runtime for every unit; units do not define it.
#pragma once

#include "runtime/arrays/memory_pool.h"
#include "runtime/event_snapshot.h"

// functionODE's entry: takes the pool state, inUpdate := 1 outside
// initialization (else 0), counts the evaluation, calls input_function.
memory_state_s beginFunctionODE();

// functionODE's exit: gives the pool state back, inUpdate := 0.
void endFunctionODE(memory_state_s state);

struct zero_crossing_frame_s {
    memory_state_s memoryState;
    double* states;
    double time;
};

// function_zeroCrossing's entry: takes the pool state, points the record's
// states at y and its time at *t, and unless zeroCrossingEpsMode is set
// evaluates functionODE so that the crossings see current values.
zero_crossing_frame_s beginZeroCrossings(const double* t, double* y);

// Zero-crossing function i of the relation time >= boundary: in eps mode
// first zeroCrossingEps[i] := +eventHystersisEps when time >= boundary,
// else -eventHystersisEps; returns boundary - time - zeroCrossingEps[i].
double timeBoundaryCrossing(long i, double boundary);

// function_zeroCrossing's exit: gives the pool state, states and time back.
void endZeroCrossings(const zero_crossing_frame_s& frame);

// True when relations see the current values (during events and
// initialization); otherwise they see the last-event snapshot.
bool relationsOnCurrentValues();

// A relation (greaterThanEqual and its siblings) under the snapshot rule:
// lhs and rhs are evaluated, and the relation applied, on the current
// values or on the last-event snapshot. lhs and rhs must read the record
// through localData when called, not through addresses taken before.
// Returns 1.0 or 0.0.
template <typename Relation, typename Lhs, typename Rhs>
double snapshotRelation(Relation relation, Lhs lhs, Rhs rhs) {
    if (relationsOnCurrentValues()) return relation(lhs(), rhs()) ? 1.0 : 0.0;
    const record_view_s saved = switchToLastEventSnapshot();
    const bool result = relation(lhs(), rhs());
    restoreRecordView(saved);
    return result ? 1.0 : 0.0;
}
