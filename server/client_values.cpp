// Client-written values between the clients and the solver.
#include "server/client_values.h"

#include <algorithm>

// Keeps client-written values apart from the model until the solver has taken and published them.
// A flat index moves from kNone to kWritten in write, to kTaken in take and back to kNone in
// forgetTaken, and overlay shows both marked states. Inputs carry no mark because they are copied
// on each take and overlay.
void ClientValues::reset(const sim_DATA* model) {
    values.updateFrom(model);
    marks.assign(static_cast<size_t>(values.size()), kNone);
    marked = 0;
    parametersChanged = false;
}

void ClientValues::write(long index, double value) {
    values.data()[index] = value;
    if (isInput(index)) return;
    uint8_t& mark = marks[static_cast<size_t>(index)];
    // marked counts entries other than kNone. A value rewritten between take and forgetTaken
    // returns to kWritten without being counted twice, and stays for the next take.
    if (mark == kNone) ++marked;
    mark = kWritten;
}

void ClientValues::writeInputs(const double* inputs) {
    std::copy(inputs, inputs + values.nInputVars(), values.inputVars());
}

bool ClientValues::take(sim_DATA* model, std::vector<double>& inputs) {
    inputs.assign(values.inputVars(), values.inputVars() + values.nInputVars());
    const bool changed = parametersChanged;
    parametersChanged = false;
    if (marked == 0) return changed;
    const double* flat = values.data();
    // With 3 states and 4 algebraic variables, parameter 0 has entry 10 of boundEquation.
    const long firstParameterBinding = 2 * model->nStates + model->nAlgebraic;
    for (size_t index = 0; index < marks.size(); ++index) {
        if (marks[index] != kWritten) continue;
        // Marked before the parameter test, so that forgetTaken also releases written values that
        // are not parameters.
        marks[index] = kTaken;
        const long parameter = static_cast<long>(index) - values.firstParameterIndex();
        if (parameter < 0 || parameter >= values.nParameters()) continue;
        // NaN on either side counts as a change
        if (flat[index] == model->parameters[parameter]) continue;
        model->parameters[parameter] = flat[index];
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
    const double* flat = values.data();
    const long firstInput = values.firstInputIndex();
    std::copy(flat + firstInput, flat + firstInput + values.nInputVars(), target->inputVars());
    if (marked == 0) return;
    for (size_t index = 0; index < marks.size(); ++index)
        if (marks[index] != kNone) target->data()[index] = flat[index];
}
