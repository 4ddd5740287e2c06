// A scripted unit with every variable group, for the linearization and
// the initial-values export: states x0, x1, the algebraic a (the input as
// input_function copies it), the parameter k, the input u and the output y:
//   der(x0) = x0^2 + k x1 + 5 a      der(x1) = 4 x0 - x1 - a
//   y = 7 x0 + 0.5 x1^2 + 2 a^2
// At x0 = 1, x1 = 2, k = 3, u = 1 and with the perturbation 0.5 the forward
// differences are exact in binary: A = [[2.5, 3], [4, -1]], B = [[5], [-1]],
// C = [[7, 2.25]], D = [[5]].
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/model_unit.h"
#include "tests/fixtures/scripted_run.h"
#include "tests/fixtures/scripted_unit.h"
#include "tests/fixtures/working_directory.h"

namespace state_space_unit {

constexpr double kPerturbation = 0.5;

inline void configure(long nInputs = 1, long nOutputs = 1) {
    scripted_unit::reset();
    scripted_unit::layout.nStates = 2;
    scripted_unit::layout.nAlgebraic = 1;
    scripted_unit::layout.nParameters = 1;
    scripted_unit::layout.nInputVars = nInputs;
    scripted_unit::layout.nOutputVars = nOutputs;
    state_names[0] = "x0";
    state_names[1] = "x1";
    derivative_names[0] = "der(x0)";
    derivative_names[1] = "der(x1)";
    algvars_names[0] = "a";
    param_names[0] = "k";
    input_names[0] = "u";
    output_names[0] = "y";
    std::fill(init_fixed, init_fixed + 4 * scripted_unit::kMaxVariables, 1);
    scripted_unit::inputFunction = [] {
        localData->algebraics[0] = localData->nInputVars > 0 ? localData->inputVars[0] : 0.0;
        return 0;
    };
    scripted_unit::ode = [] {
        const double* x = localData->states;
        const double a = localData->algebraics[0], k = localData->parameters[0];
        localData->statesDerivatives[0] = x[0] * x[0] + k * x[1] + 5 * a;
        localData->statesDerivatives[1] = 4 * x[0] - x[1] - a;
        return 0;
    };
    scripted_unit::outputFunction = [] {
        if (localData->nOutputVars == 0) return 0;
        const double* x = localData->states;
        const double a = localData->algebraics[0];
        localData->outputVars[0] = 7 * x[0] + 0.5 * x[1] * x[1] + 2 * a * a;
        return 0;
    };
}

inline void reset() {
    std::fill(init_fixed, init_fixed + 4 * scripted_unit::kMaxVariables, 0);
    scripted_unit::reset();
}

// The unit configured for the lifetime of the object: a member declared
// before the record's ScriptedRun.
struct ConfiguredUnit {
    explicit ConfiguredUnit(long nInputs = 1, long nOutputs = 1) { configure(nInputs, nOutputs); }
    ~ConfiguredUnit() { reset(); }
};

// The start point of the header's comment.
inline void setStartPoint(sim_DATA* data) {
    data->states[0] = 1.0;
    data->states[1] = 2.0;
    data->parameters[0] = 3.0;
    if (data->nInputVars > 0) data->inputVars[0] = 1.0;
}

// A test's unit, working directory and record at the start point, in this
// order of construction.
template <long nInputs, long nOutputs>
struct StartPointRun {
    StartPointRun() { setStartPoint(run.data); }
    ConfiguredUnit unit{nInputs, nOutputs};
    TemporaryWorkingDirectory directory;
    scripted_unit::ScriptedRun run;
};

// A fixture of tests on that run.
template <long nInputs, long nOutputs>
class StartPointTest : public ::testing::Test {
protected:
    StartPointRun<nInputs, nOutputs> start;
    sim_DATA* data = start.run.data;
};

}  // namespace state_space_unit
