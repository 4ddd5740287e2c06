// What the clients wrote into the shared values and the model has not yet
// published. The inputs are the clients' for good: the solver copies them
// into the model at every step. A written parameter waits for the solver
// to take it; it, and any other written value, shows in every copy until
// the publication after the solver took it. Not synchronized: the
// server's mutex guards it.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/simulation_data.h"
#include "server/dynamic_sim_data.h"

class ClientValues {
public:
    // A new run: the record's inputs, nothing written.
    void reset(const sim_DATA* model);
    bool empty() const { return values.size() == 0; }
    long size() const { return values.size(); }
    long nInputVars() const { return values.nInputVars(); }
    // A value by flat index (within size()).
    void write(long index, double value);
    void writeInputs(const double* inputs);
    void markParametersChanged() { parametersChanged = true; }

    // The solver: the inputs into `inputs`, each written parameter that
    // differs into the model, no longer bound by an equation; true when a
    // parameter change was pending.
    bool take(sim_DATA* model, std::vector<double>& inputs);
    // The solver, after its publication that followed a take.
    void forgetTaken();
    // Shows the inputs and the written values in a copy of the published
    // ones (sized like them).
    void overlay(DynamicSimData* target) const;

private:
    enum Mark : uint8_t { kNone, kWritten, kTaken };

    bool isInput(long index) const {
        return index >= values.firstInputIndex() && index < values.firstInputIndex() + values.nInputVars();
    }

    DynamicSimData values;
    std::vector<uint8_t> marks;  // by flat index
    long marked = 0;
    bool parametersChanged = false;
};
