// The index list of discrete states, built from the unit's attribute bits.
#pragma once

#include "runtime/simulation_data.h"

constexpr long VAR_ATTR_DISCRETE_STATE = 0x80;

// discreteStateIndexes := the algebraics j whose var_attr entry at
// nStates + j has the discrete-state bit; null when the model has none.
void initializeDiscreteStates(sim_DATA* data, const long* varAttr);
