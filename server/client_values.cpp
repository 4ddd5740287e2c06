// Client-written values between the clients and the solver.
#include "server/client_values.h"

#include <algorithm>

void ClientValues::reset(const DynamicSimData& published) {
    const double* flat = published.data();
    values.assign(flat, flat + published.size());
    marks.assign(values.size(), kNone);
    marked = 0;
    firstParameter = 1 + 2 * published.nStates() + published.nAlgebraic();
    parameterCount = published.nParameters();
    firstInput = firstParameter + parameterCount;
    inputCount = published.nInputVars();
    parametersChanged = false;
}

void ClientValues::write(long index, double value) {
    values[static_cast<size_t>(index)] = value;
    if (index >= firstInput && index < firstInput + inputCount) return;
    uint8_t& mark = marks[static_cast<size_t>(index)];
    if (mark == kNone) ++marked;
    mark = kWritten;
}

void ClientValues::writeInputs(const double* inputs) {
    std::copy(inputs, inputs + inputCount, values.begin() + firstInput);
}

bool ClientValues::take(sim_DATA* model, std::vector<double>& inputs) {
    inputs.assign(values.begin() + firstInput, values.begin() + firstInput + inputCount);
    const bool changed = parametersChanged;
    parametersChanged = false;
    if (marked == 0) return changed;
    const long firstParameterBinding = 2 * model->nStates + model->nAlgebraic;
    for (size_t index = 0; index < values.size(); ++index) {
        if (marks[index] != kWritten) continue;
        marks[index] = kTaken;
        const long parameter = static_cast<long>(index) - firstParameter;
        if (parameter < 0 || parameter >= parameterCount) continue;
        // NaN on either side counts as a change
        if (values[index] == model->parameters[parameter]) continue;
        model->parameters[parameter] = values[index];
        if (model->boundEquation != nullptr) model->boundEquation[firstParameterBinding + parameter] = 0;
    }
    return changed;
}

void ClientValues::forgetTaken() {
    for (uint8_t& mark : marks) {
        if (mark != kTaken) continue;
        mark = kNone;
        --marked;
    }
}

void ClientValues::overlay(DynamicSimData* target) const {
    double* flat = target->data();
    std::copy(values.begin() + firstInput, values.begin() + firstInput + inputCount, flat + firstInput);
    if (marked == 0) return;
    for (size_t index = 0; index < values.size(); ++index)
        if (marks[index] != kNone) flat[index] = values[index];
}
