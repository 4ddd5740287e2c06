// Building the discrete-state index list.
#include "runtime/discrete_states.h"

#include <cstdlib>

#include "runtime/sim_assert.h"

// Scans the algebraics' attribute entries, which follow the nStates state entries, and stores the
// algebraic index itself: with 3 states, a flagged entry 5 is stored as 2. The scan ends once the
// list is full.
void initializeDiscreteStates(sim_DATA* data, const long* varAttr) {
    if (data->nDiscreteStates == 0) {
        data->discreteStateIndexes = nullptr;
        return;
    }
    data->discreteStateIndexes =
        static_cast<long*>(std::calloc(static_cast<size_t>(data->nDiscreteStates), sizeof(long)));
    SIM_ASSERT(data->discreteStateIndexes);
    long found = 0;
    for (long j = 0; j < data->nAlgebraic && found < data->nDiscreteStates; ++j)
        if (varAttr[data->nStates + j] & VAR_ATTR_DISCRETE_STATE) data->discreteStateIndexes[found++] = j;
}
