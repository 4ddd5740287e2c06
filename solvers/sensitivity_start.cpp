// Start values of the sensitivity rows: forward differences of the
// initialized states, one perturbed re-initialization per sensitivity
// parameter.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "runtime/common_base_exceptions.h"
#include "runtime/model_unit.h"
#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_events.h"
#include "solvers/cvodes_adapters.h"
#include "solvers/data_backup.h"
#include "solvers/simulation_init.h"
#include "solvers/solver_cvodes.h"

namespace {

// Every initialization also leaves its values in the pre-values, the
// old-value history and the last-event snapshot; a perturbed one must not
// leave them there.
class InitializationTraces {
public:
    InitializationTraces() {
        sim_DATA* data = globalData;
        keep(x_saved, data->nStates);
        keep(xd_saved, data->nStates);
        keep(y_saved, data->nAlgebraic);
        keep(hif_saved, data->nHelpIfVars);
        keep(data->oldStates, data->nStates);
        keep(data->oldStates2, data->nStates);
        keep(data->oldStatesDerivatives, data->nStates);
        keep(data->oldStatesDerivatives2, data->nStates);
        keep(data->oldAlgebraics, data->nAlgebraic);
        keep(data->oldAlgebraics2, data->nAlgebraic);
        keep(data->lastEventStates, data->nStates);
        keep(data->lastEventStatesDerivatives, data->nStates);
        keep(data->lastEventAlgebraics, data->nAlgebraic);
        keep(&data->oldTime, 1);
        keep(&data->oldTime2, 1);
        keep(&data->lastEventTime, 1);
    }

    void restore() const {
        for (const Kept& kept : arrays) std::copy(kept.copy.begin(), kept.copy.end(), kept.values);
    }

private:
    struct Kept {
        double* values;
        std::vector<double> copy;
    };

    void keep(double* values, long count) {
        if (values != nullptr && count > 0) arrays.push_back({values, std::vector<double>(values, values + count)});
    }

    std::vector<Kept> arrays;
};

// The increment actually representable at p: a relative step of the
// square root of the machine precision (a step of one rounding unit would
// leave only rounding noise in the difference of anything but p itself);
// a value too small for a relative step, 0 in particular, takes it as an
// absolute step, so that no row divides by 0.
double perturbationOf(double p) {
    const double step = std::sqrt(machinePrecision());
    const double relative = (p + step * p) - p;
    if (relative != 0.0) return relative;
    return (p + step) - p;
}

}  // namespace

void CVODESSolver::initializeSensitivityAnalysis() {
    sim_DATA* data = globalData;
    const std::unique_ptr<DataBackup_, void (*)(DataBackup_*)> backup(createBackup(), deleteBackup);
    const InitializationTraces traces;
    auto restoreAll = [&] {
        restoreBackup(backup.get());
        traces.restore();
        updateSensitivityParameters();
    };
    data->inInitialization = 1;
    for (long i = 0; i < data->nSensitivityParameters; ++i) {
        updateSensitivityParameters();
        const double p = data->sensitivityParameterValues[i];
        const double delta = perturbationOf(p);
        data->sensitivityParameterValues[i] = p + delta;
        commitSensitivityParameters();
        bound_parameters(0);
        bound_variables();
        int initialized;
        try {
            initialized = initialize(options->initMethod);
        } catch (const TerminateSimulationException&) {
            restoreAll();  // a stop request in a minimizer of the initialization
            throw;
        }
        if (initialized != 0) {
            restoreAll();
            throw TerminateSimulationException(data->time, "Error in initialization. Storing results and exiting.\n",
                                               TERMINATE_ERROR);
        }
        for (long j = 0; j < data->nStates; ++j)
            data->sensitivities[i][j] = (data->states[j] - backup->states[j]) / delta;
        restoreBackup(backup.get());
    }
    restoreAll();
    data->inInitialization = 0;
}
