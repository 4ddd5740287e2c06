// A flat copy of the model's values, the snapshot that the solver shares
// with the clients. Flat index: 0 time, then states, derivatives,
// algebraic variables, parameters, inputs and outputs, each group in the
// model's order.
#pragma once

#include <vector>

#include "runtime/simulation_data.h"

class DynamicSimData {
public:
    DynamicSimData() = default;
    DynamicSimData(const DynamicSimData&) = delete;
    DynamicSimData& operator=(const DynamicSimData&) = delete;

    double* data() { return values.empty() ? nullptr : values.data(); }
    const double* data() const { return values.empty() ? nullptr : values.data(); }
    int size() const { return count; }
    // Element 0, or 0.0 while the snapshot has not been filled.
    double time() const { return values.empty() ? 0.0 : values[0]; }
    double* states() { return data() + 1; }
    double* statesDerivatives() { return states() + numberOfStates; }
    double* algebraics() { return statesDerivatives() + numberOfStates; }
    double* parameters() { return data() + firstParameterIndex(); }
    double* inputVars() { return data() + firstInputIndex(); }
    double* outputVars() { return inputVars() + numberOfInputVars; }
    int nStates() const { return numberOfStates; }
    int nStatesDerivatives() const { return numberOfStates; }
    int nAlgebraic() const { return numberOfAlgebraic; }
    int nParameters() const { return numberOfParameters; }
    int nInputVars() const { return numberOfInputVars; }
    int nOutputVars() const { return numberOfOutputVars; }
    // Flat indices of the first parameter and of the first input.
    int firstParameterIndex() const { return 1 + 2 * numberOfStates + numberOfAlgebraic; }
    int firstInputIndex() const { return firstParameterIndex() + numberOfParameters; }

    // Copies the model record; the first call sizes the snapshot from the
    // record's counts, which never change afterwards.
    void updateFrom(const sim_DATA* model);
    // Copies another snapshot's values; the first call takes its counts.
    void updateFrom(const DynamicSimData* other);

    // "DATA: " and every value, to standard output.
    void print() const;

private:
    void allocate(long states, long algebraic, long parameters, long inputs, long outputs);

    std::vector<double> values;
    int count = 0;
    int numberOfStates = 0;
    int numberOfAlgebraic = 0;
    int numberOfParameters = 0;
    int numberOfInputVars = 0;
    int numberOfOutputVars = 0;
};
