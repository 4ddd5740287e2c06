// Allocation and release of the model data record by group.
#include <gtest/gtest.h>

#include "runtime/model_data_alloc.h"

namespace {

// Allocates model data records from a small layout and checks which arrays exist, what they start
// with and what a release leaves behind. Group flags choose what allocateModelData creates and
// what releaseModelData frees. The names, flags, attributes and bounds here have static storage,
// so the pointers a record takes from them outlast the temporary layout passed in.
const char* names[] = {"x", "y", "z"};
char flags38[8] = {1, 0, 1, 0, 1, 0, 1, 0};
// Entry 0 belongs to the one state, so algebraic i reads entry i + 1. Bit 0x80 is set in entries 1
// and 3, which makes algebraics 0 and 2 the discrete ones.
long attributes[8] = {0, 0x80, 0x10, 0x80, 0, 0, 0, 0};
const double bounds[8] = {};

// Releases everything, including the arrays a release leaves allocated.
void destroyRecord(sim_DATA* data) {
    // The release needs the record's pointers, so it comes first and the record itself is deleted
    // last.
    releaseModelData(data, DATA_ALL);
    // free does nothing with a null pointer, so records built with fewer groups can take the same
    // path.
    free(data->helpVars);
    free(data->helpIfVars);
    free(data->sampleTime);
    free(data->offsetTime);
    free(data->discreteStateIndexes);
    delete data;
}

ModelUnitLayout smallLayout() {
    // The braces set all members to zero, so counts not assigned below, such as those of string
    // variables, stay 0.
    ModelUnitLayout layout{};
    layout.nStates = 1;
    layout.nAlgebraic = 3;
    layout.nParameters = 2;
    layout.nInputVars = 1;
    layout.nOutputVars = 1;
    layout.nZeroCrossing = 2;
    layout.nInitialResiduals = 1;
    layout.nSamples = 2;
    layout.nHelpVars = 2;
    layout.nHelpIfVars = 1;
    // Must agree with the number of algebraics marked 0x80 in attributes.
    layout.nDiscreteStates = 2;
    layout.modelName = "Small";
    layout.stateNames = layout.derivativeNames = layout.algvarsNames = layout.paramNames = names;
    layout.inputNames = layout.outputNames = names;
    layout.stateComments = layout.derivativeComments = layout.algvarsComments = names;
    layout.paramComments = layout.inputComments = layout.outputComments = names;
    layout.initFixed = flags38;
    layout.boundEquation = flags38;
    layout.varAttr = attributes;
    layout.minValues = layout.maxValues = layout.nominalValues = bounds;
    return layout;
}

TEST(ModelData, AllGroupsAllocatedZeroedWithFreshStatistics) {
    sim_DATA* data = allocateModelData(DATA_ALL, smallLayout());
    ASSERT_NE(data, nullptr);
    for (double* array : {data->states, data->oldStates, data->oldStates2, data->lastEventStates, data->cpStates,
                          data->statesDerivatives, data->cpStatesDerivatives, data->algebraics,
                          data->lastEventAlgebraics, data->parameters, data->inputVars, data->outputVars,
                          data->initialResiduals, data->zeroCrossingEps, data->sampleTime, data->offsetTime,
                          data->helpVars, data->helpIfVars}) {
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(array[0], 0.0);
    }
    EXPECT_EQ(data->algebraics[2], 0.0);
    EXPECT_EQ(data->stringVariables.algebraics, nullptr);  // no string variables
    EXPECT_STREQ(data->modelName, "Small");
    // Compares addresses: the record refers to the layout's array and holds no copy of it.
    EXPECT_EQ(data->initFixed, flags38);
    // The minimum starts far above any ordinary step and the maximum at 0, so the first step taken
    // can replace both.
    EXPECT_EQ(data->minStepSizeTaken, 1e99);
    EXPECT_EQ(data->maxStepSizeTaken, 0.0);
    EXPECT_EQ(data->time, 0.0);
    EXPECT_EQ(data->numberOfEvents, 0);
    EXPECT_EQ(data->inInitialization, 0);
    // discrete states: algebraics whose attribute (after the one state) has 0x80
    ASSERT_NE(data->discreteStateIndexes, nullptr);
    EXPECT_EQ(data->discreteStateIndexes[0], 0);
    EXPECT_EQ(data->discreteStateIndexes[1], 2);
    destroyRecord(data);
}

TEST(ModelData, OnlyTheRequestedGroupsButBoundsAlways) {
    // Only the state group is requested. The other arrays, the names and the flags stay null,
    // while the three bounds pointers are set without being asked for.
    sim_DATA* data = allocateModelData(DATA_STATES, smallLayout());
    EXPECT_NE(data->states, nullptr);
    EXPECT_EQ(data->statesDerivatives, nullptr);
    EXPECT_EQ(data->algebraics, nullptr);
    EXPECT_EQ(data->parameters, nullptr);
    EXPECT_EQ(data->zeroCrossingEps, nullptr);
    EXPECT_EQ(data->modelName, nullptr);
    EXPECT_EQ(data->stateNames, nullptr);
    EXPECT_EQ(data->initFixed, nullptr);
    EXPECT_EQ(data->minValues, bounds);
    EXPECT_EQ(data->maxValues, bounds);
    EXPECT_EQ(data->nominalValues, bounds);
    destroyRecord(data);
}

TEST(ModelData, NoStatesMeansNullStateGroups) {
    ModelUnitLayout layout = smallLayout();
    // A count of zero must give null pointers, not empty allocations, and must leave the other
    // groups alone.
    layout.nStates = 0;
    sim_DATA* data = allocateModelData(DATA_ALL, layout);
    for (double* array : {data->states, data->oldStates, data->oldStates2, data->lastEventStates, data->cpStates,
                          data->statesDerivatives, data->oldStatesDerivatives, data->oldStatesDerivatives2,
                          data->lastEventStatesDerivatives, data->cpStatesDerivatives})
        EXPECT_EQ(array, nullptr);
    EXPECT_NE(data->algebraics, nullptr);
    destroyRecord(data);
}

TEST(ModelData, ReleaseByGroupKeepsWhatStays) {
    sim_DATA* data = allocateModelData(DATA_ALL, smallLayout());
    // The freed pointer is set to null, which is what lets a later release pass over it without
    // freeing twice.
    releaseModelData(data, DATA_INPUT_VARS);
    EXPECT_EQ(data->inputVars, nullptr);
    EXPECT_NE(data->outputVars, nullptr);
    EXPECT_NE(data->states, nullptr);

    releaseModelData(data, DATA_ALL);
    releaseModelData(data, DATA_ALL);  // a second release is harmless
    for (double* array : {data->states, data->statesDerivatives, data->algebraics, data->parameters,
                          data->outputVars, data->initialResiduals, data->zeroCrossingEps})
        EXPECT_EQ(array, nullptr);
    // these stay allocated for the record's lifetime
    EXPECT_NE(data->helpVars, nullptr);
    EXPECT_NE(data->helpIfVars, nullptr);
    EXPECT_NE(data->sampleTime, nullptr);
    EXPECT_NE(data->discreteStateIndexes, nullptr);
    // Counts and the model name are not cleared, so the record still describes its model after its
    // arrays are gone.
    EXPECT_EQ(data->nStates, 1);
    EXPECT_STREQ(data->modelName, "Small");
    // A null record is accepted and ignored.
    releaseModelData(nullptr, DATA_ALL);
    // Releases the groups a third time, then frees the arrays that were checked above as still
    // allocated.
    destroyRecord(data);
}

}  // namespace
