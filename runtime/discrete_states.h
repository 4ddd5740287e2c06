// The unit's variable attribute bits and the index list of discrete
// states built from them.
#pragma once

#include "runtime/simulation_data.h"

constexpr long VAR_ATTR_DISCRETE = 0x10;        // pre value kept, a change is an event
constexpr long VAR_ATTR_TRIGGER = 0x40;         // trigger variable
constexpr long VAR_ATTR_DISCRETE_STATE = 0x80;  // listed in discreteStateIndexes

// discreteStateIndexes := the algebraics j whose var_attr entry at
// nStates + j has the discrete-state bit; null when the model has none.
void initializeDiscreteStates(sim_DATA* data, const long* varAttr);
