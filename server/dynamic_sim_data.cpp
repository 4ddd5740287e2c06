// Filling the flat snapshot from the model record or another snapshot.
#include "server/dynamic_sim_data.h"

#include <algorithm>
#include <iostream>

namespace {

// Flattens a model record into one vector of doubles, or copies another such vector. The first
// update with data allocates and thereby fixes the layout; later ones overwrite the values in
// place. copyGroup returns the position after its group, so the order of the calls in updateFrom
// is the layout.
double* copyGroup(const double* source, int count, double* target) {
    if (count > 0) std::copy(source, source + count, target);
    return target + count;
}

}  // namespace

void DynamicSimData::allocate(long states, long algebraic, long parameters, long inputs, long outputs) {
    numberOfStates = static_cast<int>(states);
    numberOfAlgebraic = static_cast<int>(algebraic);
    numberOfParameters = static_cast<int>(parameters);
    numberOfInputVars = static_cast<int>(inputs);
    numberOfOutputVars = static_cast<int>(outputs);
    // The leading 1 is the time, and states count twice for their derivatives: 2 states, 1
    // algebraic, 3 parameters and 1 output give 10.
    count = 1 + 2 * numberOfStates + numberOfAlgebraic + numberOfParameters + numberOfInputVars +
            numberOfOutputVars;
    values.assign(static_cast<size_t>(count), 0.0);
}

void DynamicSimData::updateFrom(const sim_DATA* model) {
    if (values.empty())
        allocate(model->nStates, model->nAlgebraic, model->nParameters, model->nInputVars, model->nOutputVars);
    double* next = values.data();
    *next++ = model->time;
    next = copyGroup(model->states, numberOfStates, next);
    next = copyGroup(model->statesDerivatives, numberOfStates, next);
    next = copyGroup(model->algebraics, numberOfAlgebraic, next);
    next = copyGroup(model->parameters, numberOfParameters, next);
    next = copyGroup(model->inputVars, numberOfInputVars, next);
    copyGroup(model->outputVars, numberOfOutputVars, next);
}

void DynamicSimData::updateFrom(const DynamicSimData* other) {
    // An empty source has no layout to adopt, so this snapshot stays as it is.
    if (other->values.empty()) return;
    if (values.empty())
        allocate(other->numberOfStates, other->numberOfAlgebraic, other->numberOfParameters,
                 other->numberOfInputVars, other->numberOfOutputVars);
    // With differing sizes only the common leading part is copied, which keeps the copy within
    // both vectors.
    std::copy(other->values.begin(), other->values.begin() + std::min(count, other->count), values.begin());
}

void DynamicSimData::print() const {
    std::cout << "DATA: ";
    for (double value : values) std::cout << value << " ";
    std::cout << std::endl;
}
