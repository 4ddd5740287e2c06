// The flat snapshot and the name maps against the record of model unit A:
// every flat index holds the right value and maps to the right name.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "server/dynamic_sim_data.h"
#include "server/kvcom_server.h"
#include "tests/fixtures/destroy_record.h"

namespace {

// Provides a filled record of the model unit whose values tell group and element apart: a wrong
// index shows as, say, 2001 where 1001 was expected, naming the second derivative instead of the
// second state.
class SnapshotOfModelA : public ::testing::Test {
protected:
    void SetUp() override {
        model = initializeDataStruc(DATA_ALL);
        ASSERT_NE(model, nullptr);
        // The server in the name test is given no record, so it has to find this one through the
        // global.
        globalData = model;
        // distinct values: 1000 * group + element
        model->time = 0.25;
        for (long i = 0; i < model->nStates; ++i) model->states[i] = 1000 + i;
        for (long i = 0; i < model->nStates; ++i) model->statesDerivatives[i] = 2000 + i;
        for (long i = 0; i < model->nAlgebraic; ++i) model->algebraics[i] = 3000 + i;
        for (long i = 0; i < model->nParameters; ++i) model->parameters[i] = 4000 + i;
    }
    void TearDown() override {
        destroyRecord(model);
        // Cleared because the record it pointed to has just been destroyed.
        globalData = nullptr;
    }
    sim_DATA* model = nullptr;
};

TEST_F(SnapshotOfModelA, FlatLayout) {
    DynamicSimData snapshot;
    EXPECT_EQ(snapshot.size(), 0);
    EXPECT_EQ(snapshot.time(), 0.0);
    snapshot.updateFrom(model);
    // Fatal checks, because the expected size and the pointer comparisons below hold only when
    // both groups are empty. The size is then 1 + 6 + 13 + 19 = 39.
    ASSERT_EQ(model->nInputVars, 0);
    ASSERT_EQ(model->nOutputVars, 0);
    EXPECT_EQ(snapshot.size(), 1 + 2 * 3 + 13 + 19);
    EXPECT_EQ(snapshot.time(), 0.25);
    EXPECT_EQ(snapshot.data()[1], 1000);  // first state
    EXPECT_EQ(snapshot.data()[1 + 3], 2000);  // first derivative
    EXPECT_EQ(snapshot.data()[1 + 6], 3000);  // first algebraic variable
    EXPECT_EQ(snapshot.data()[1 + 6 + 13], 4000);  // first parameter
    // Empty groups still have a start: inputs and outputs both begin at index 39, one past the
    // last parameter.
    EXPECT_EQ(snapshot.parameters() + 19, snapshot.inputVars());
    EXPECT_EQ(snapshot.inputVars(), snapshot.outputVars());

    // The copy starts empty, so updating it from another snapshot has to bring over the size as
    // well as the values.
    DynamicSimData copy;
    copy.updateFrom(&snapshot);
    ASSERT_EQ(copy.size(), snapshot.size());
    for (int i = 0; i < copy.size(); ++i) EXPECT_EQ(copy.data()[i], snapshot.data()[i]) << i;
}

TEST_F(SnapshotOfModelA, EveryNameMapsToItsValue) {
    // Local to the test body, so the server is gone before TearDown destroys the record.
    KvComServer server("127.0.0.1", 0);
    server.onSolverReady();
    DynamicSimData snapshot;
    server.getDynamicData(&snapshot);
    struct Group {
        const char** names;
        long count;
        const double* values;
    } groups[] = {{model->stateNames, model->nStates, model->states},
                  {model->derivativeNames, model->nStates, model->statesDerivatives},
                  {model->algvarsNames, model->nAlgebraic, model->algebraics},
                  {model->paramNames, model->nParameters, model->parameters}};
    // Starts after the time and runs on across the groups without a reset, so the groups must be
    // listed in flat order and leave no gap. The first parameter, for example, must be found at 1
    // + 3 + 3 + 13 = 20.
    long expectedIndex = 1;
    for (const Group& group : groups) {
        for (long i = 0; i < group.count; ++i, ++expectedIndex) {
            const long index = server.lookUpVariable(group.names[i]);
            EXPECT_EQ(index, expectedIndex) << group.names[i];
            EXPECT_EQ(server.lookUpIndex(index), group.names[i]);
            EXPECT_EQ(snapshot.data()[index], group.values[i]) << group.names[i];
            EXPECT_EQ(server.lookUpInputVariable(group.names[i]), -1) << "not an input";
        }
    }
    EXPECT_EQ(server.lookUpIndex(0), "") << "the time has no name";
    EXPECT_EQ(server.lookUpVariable("no.such"), -1);
    EXPECT_EQ(server.time(), 0.25);
}

}  // namespace
