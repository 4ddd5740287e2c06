// Allocation and release of the model data record's groups.
#include "runtime/model_data_alloc.h"

#include <cstdlib>
#include <new>

#include "runtime/discrete_states.h"
#include "runtime/sim_assert.h"

namespace {

// Builds a model data record from a unit's layout and takes it apart again. Counts are copied
// first, then each value group selected by a flag and having a nonzero count gets zeroed arrays,
// while names, comments and limits are only pointed at in the unit's own tables. Release frees
// value groups by the same flags and leaves the record usable for its remaining fields;
// destruction runs that release, then frees the other owned arrays and the record.
double* zeroedDoubles(long count) {
    return static_cast<double*>(std::calloc(static_cast<size_t>(count), sizeof(double)));
}

char** zeroedTexts(long count) {
    return static_cast<char**>(std::calloc(static_cast<size_t>(count), sizeof(char*)));
}

// A zero count is skipped because calloc may return null for zero bytes, which the assertion after
// the allocation would take for a failure.
bool wanted(DATA_FLAGS flags, DATA_FLAGS bit, long count) { return (flags & bit) != 0 && count != 0; }

// Takes the pointer by reference so that the record's own field becomes null. A second release of
// the same group then finds nothing to free, as free accepts null.
template <typename T>
void freeAndClear(T*& pointer) {
    std::free(pointer);
    pointer = nullptr;
}

}  // namespace

sim_DATA* allocateModelData(DATA_FLAGS flags, const ModelUnitLayout& unit) {
    // The parentheses value-initialize the record, so groups left out by the flags keep null
    // pointers, which the later release and destruction rely on.
    sim_DATA* returnData = new (std::nothrow) sim_DATA();
    if (returnData == nullptr) return nullptr;

    // Counts are set whatever the flags say, so a nonzero count does not prove that its array
    // exists; test the pointer as well.
    returnData->upperBandwidth = unit.upperBandwidth;
    returnData->lowerBandwidth = unit.lowerBandwidth;
    returnData->nStates = unit.nStates;
    returnData->nDiscreteStates = unit.nDiscreteStates;
    returnData->nAlgebraic = unit.nAlgebraic;
    returnData->nParameters = unit.nParameters;
    returnData->nInputVars = unit.nInputVars;
    returnData->nOutputVars = unit.nOutputVars;
    returnData->nZeroCrossing = unit.nZeroCrossing;
    returnData->nInitialResiduals = unit.nInitialResiduals;
    returnData->nSamples = unit.nSamples;
    returnData->nHelpVars = unit.nHelpVars;
    returnData->nHelpIfVars = unit.nHelpIfVars;
    returnData->nStringParameters = unit.nStringParameters;
    returnData->nStringAlgebraics = unit.nStringAlgebraics;

    // The current, older, last-event and cp copies have equal length and live and die together,
    // which lets the release test only states before freeing all five.
    if (wanted(flags, DATA_STATES, returnData->nStates)) {
        returnData->states = zeroedDoubles(returnData->nStates);
        returnData->oldStates = zeroedDoubles(returnData->nStates);
        returnData->oldStates2 = zeroedDoubles(returnData->nStates);
        returnData->lastEventStates = zeroedDoubles(returnData->nStates);
        returnData->cpStates = zeroedDoubles(returnData->nStates);
        SIM_ASSERT(returnData->states&&returnData->oldStates&&returnData->oldStates2&&returnData->lastEventStates&&returnData->cpStates);
    }
    if (wanted(flags, DATA_STATE_DERIVATIVES, returnData->nStates)) {
        returnData->statesDerivatives = zeroedDoubles(returnData->nStates);
        returnData->oldStatesDerivatives = zeroedDoubles(returnData->nStates);
        returnData->oldStatesDerivatives2 = zeroedDoubles(returnData->nStates);
        returnData->lastEventStatesDerivatives = zeroedDoubles(returnData->nStates);
        returnData->cpStatesDerivatives = zeroedDoubles(returnData->nStates);
        SIM_ASSERT(returnData->statesDerivatives&&returnData->oldStatesDerivatives&&returnData->oldStatesDerivatives2&&returnData->lastEventStatesDerivatives&&returnData->cpStatesDerivatives);
    }
    if (wanted(flags, DATA_HELP_VARS, returnData->nHelpVars)) {
        returnData->helpVars = zeroedDoubles(returnData->nHelpVars);
        SIM_ASSERT(returnData->helpVars);
    }
    // Shares the flag of helpVars but has its own count, so either array can exist without the
    // other.
    if (wanted(flags, DATA_HELP_VARS, returnData->nHelpIfVars)) {
        returnData->helpIfVars = zeroedDoubles(returnData->nHelpIfVars);
        SIM_ASSERT(returnData->helpIfVars);
    }
    if (wanted(flags, DATA_ALGEBRAICS, returnData->nAlgebraic)) {
        returnData->algebraics = zeroedDoubles(returnData->nAlgebraic);
        returnData->oldAlgebraics = zeroedDoubles(returnData->nAlgebraic);
        returnData->oldAlgebraics2 = zeroedDoubles(returnData->nAlgebraic);
        returnData->lastEventAlgebraics = zeroedDoubles(returnData->nAlgebraic);
        returnData->cpAlgebraics = zeroedDoubles(returnData->nAlgebraic);
        SIM_ASSERT(returnData->algebraics&&returnData->oldAlgebraics&&returnData->oldAlgebraics2&&returnData->lastEventAlgebraics&&returnData->cpAlgebraics);
    }
    // Allocates only the array of text pointers, each starting as null; no text storage is made
    // here.
    if (wanted(flags, DATA_ALGEBRAICS, returnData->nStringAlgebraics)) {
        returnData->stringVariables.algebraics = zeroedTexts(returnData->nStringAlgebraics);
        SIM_ASSERT(returnData->stringVariables.algebraics);
    }
    if (wanted(flags, DATA_PARAMETERS, returnData->nParameters)) {
        returnData->parameters = zeroedDoubles(returnData->nParameters);
        SIM_ASSERT(returnData->parameters);
    }
    if (wanted(flags, DATA_PARAMETERS, returnData->nStringParameters)) {
        returnData->stringVariables.parameters = zeroedTexts(returnData->nStringParameters);
        SIM_ASSERT(returnData->stringVariables.parameters);
    }
    if (wanted(flags, DATA_OUTPUT_VARS, returnData->nOutputVars)) {
        returnData->outputVars = zeroedDoubles(returnData->nOutputVars);
        SIM_ASSERT(returnData->outputVars);
    }
    if (wanted(flags, DATA_INPUT_VARS, returnData->nInputVars)) {
        returnData->inputVars = zeroedDoubles(returnData->nInputVars);
        SIM_ASSERT(returnData->inputVars);
    }
    if (wanted(flags, DATA_INITIAL_RESIDUALS, returnData->nInitialResiduals)) {
        returnData->initialResiduals = zeroedDoubles(returnData->nInitialResiduals);
        SIM_ASSERT(returnData->initialResiduals);
    }
    if (wanted(flags, DATA_SAMPLE_TIMES, returnData->nSamples)) {
        returnData->sampleTime = zeroedDoubles(returnData->nSamples);
        SIM_ASSERT(returnData->sampleTime);
        returnData->offsetTime = zeroedDoubles(returnData->nSamples);
        SIM_ASSERT(returnData->offsetTime);
    }
    // The crossing offsets have no flag of their own: they follow DATA_STATE_COMMENTS, and the
    // release tests the same bit.
    if (wanted(flags, DATA_STATE_COMMENTS, returnData->nZeroCrossing)) {
        returnData->zeroCrossingEps = zeroedDoubles(returnData->nZeroCrossing);
        SIM_ASSERT(returnData->zeroCrossingEps);
    }

    // These tables are borrowed from the unit, so they must outlive the record and are never freed
    // with it. initFixed and boundEquation are writable, and a change made through the record
    // changes the unit's array too.
    returnData->initFixed = (flags & DATA_INIT_FIXED) ? unit.initFixed : nullptr;
    returnData->boundEquation = (flags & DATA_BOUND_EQUATION) ? unit.boundEquation : nullptr;
    returnData->modelName = (flags & DATA_MODEL_NAME) ? unit.modelName : nullptr;
    returnData->stateNames = (flags & DATA_STATE_NAMES) ? unit.stateNames : nullptr;
    returnData->derivativeNames = (flags & DATA_DERIVATIVE_NAMES) ? unit.derivativeNames : nullptr;
    returnData->algvarsNames = (flags & DATA_ALGVARS_NAMES) ? unit.algvarsNames : nullptr;
    returnData->paramNames = (flags & DATA_PARAM_NAMES) ? unit.paramNames : nullptr;
    returnData->inputNames = (flags & DATA_INPUT_NAMES) ? unit.inputNames : nullptr;
    returnData->outputNames = (flags & DATA_OUTPUT_NAMES) ? unit.outputNames : nullptr;
    returnData->stateComments = (flags & DATA_STATE_COMMENTS) ? unit.stateComments : nullptr;
    returnData->derivativeComments = (flags & DATA_DERIVATIVE_COMMENTS) ? unit.derivativeComments : nullptr;
    returnData->algvarsComments = (flags & DATA_ALGVARS_COMMENTS) ? unit.algvarsComments : nullptr;
    returnData->paramComments = (flags & DATA_PARAM_COMMENTS) ? unit.paramComments : nullptr;
    returnData->inputComments = (flags & DATA_INPUT_COMMENTS) ? unit.inputComments : nullptr;
    returnData->outputComments = (flags & DATA_OUTPUT_COMMENTS) ? unit.outputComments : nullptr;
    // The three limit tables are attached whatever the flags are.
    returnData->maxValues = unit.maxValues;
    returnData->minValues = unit.minValues;
    returnData->nominalValues = unit.nominalValues;

    returnData->numberOfEvents = 0;
    returnData->numberOfFunctionEvaluations = 0;
    returnData->maxStepSizeTaken = 0.0;
    // The minimum starts very high and the maximum at zero, so that the first ordinary step size
    // compared with them can replace both.
    returnData->minStepSizeTaken = 1e99;
    returnData->zeroCrossingEpsMode = 0;

    // Must follow the copying of the counts, since it reads nStates, nAlgebraic and
    // nDiscreteStates from the record. It does not depend on the flags, so the index list is built
    // even when no value group is requested.
    initializeDiscreteStates(returnData, unit.varAttr);
    return returnData;
}

// helpVars, helpIfVars, sampleTime, offsetTime, discreteStateIndexes, the
// arrays other modules allocate and the record itself stay allocated.
void releaseModelData(sim_DATA* data, DATA_FLAGS flags) {
    if (data == nullptr) return;
    // Testing states covers the whole group, because the allocation makes all five arrays or none.
    // After a first release the pointer is null and the block is skipped.
    if ((flags & DATA_STATES) && data->states && data->nStates > 0) {
        freeAndClear(data->states);
        freeAndClear(data->oldStates);
        freeAndClear(data->oldStates2);
        freeAndClear(data->lastEventStates);
        freeAndClear(data->cpStates);
    }
    if ((flags & DATA_STATE_DERIVATIVES) && data->statesDerivatives && data->nStates > 0) {
        freeAndClear(data->statesDerivatives);
        freeAndClear(data->oldStatesDerivatives);
        freeAndClear(data->oldStatesDerivatives2);
        freeAndClear(data->lastEventStatesDerivatives);
        freeAndClear(data->cpStatesDerivatives);
    }
    if ((flags & DATA_ALGEBRAICS) && data->algebraics && data->nAlgebraic > 0) {
        freeAndClear(data->algebraics);
        freeAndClear(data->oldAlgebraics);
        freeAndClear(data->oldAlgebraics2);
        freeAndClear(data->lastEventAlgebraics);
        freeAndClear(data->cpAlgebraics);
    }
    // Tests the count instead of the pointer, which may already be null here. Only the pointer
    // array is freed, not the texts its entries refer to.
    if ((flags & DATA_ALGEBRAICS) && data->nStringAlgebraics != 0) freeAndClear(data->stringVariables.algebraics);
    if ((flags & DATA_PARAMETERS) && data->parameters) freeAndClear(data->parameters);
    if ((flags & DATA_PARAMETERS) && data->nStringParameters != 0) freeAndClear(data->stringVariables.parameters);
    if ((flags & DATA_INPUT_VARS) && data->inputVars) freeAndClear(data->inputVars);
    if ((flags & DATA_OUTPUT_VARS) && data->outputVars) freeAndClear(data->outputVars);
    if ((flags & DATA_INITIAL_RESIDUALS) && data->initialResiduals) freeAndClear(data->initialResiduals);
    if ((flags & DATA_STATE_COMMENTS) && data->nZeroCrossing != 0) freeAndClear(data->zeroCrossingEps);
}

// The release comes first because it still reads the counts and pointers in the record. The unit's
// borrowed tables are left alone, so another record can be built from the same unit afterwards.
void destroyModelData(sim_DATA* data) {
    if (data == nullptr) return;
    releaseModelData(data, DATA_ALL);
    std::free(data->helpVars);
    std::free(data->helpIfVars);
    std::free(data->sampleTime);
    std::free(data->offsetTime);
    std::free(data->discreteStateIndexes);
    // Each row is a separate allocation and must go before the array that holds the row pointers.
    // The null test guards the indexing, and nSensitivityParameters must still match the number of
    // rows.
    if (data->sensitivities != nullptr)
        for (long i = 0; i < data->nSensitivityParameters; ++i) std::free(data->sensitivities[i]);
    std::free(data->sensitivities);
    std::free(data->sensitivityParameterValues);
    std::free(data->sensitivityParameterIndexes);
    std::free(data->saFlags);
    std::free(data->protectedFlags);
    delete data;
}
