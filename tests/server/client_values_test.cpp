// Client-written values between the clients and the solver: what a copy
// shows before and after the solver took them, what reaches the model, and
// that the inputs stay the clients' own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "server/client_values.h"
#include "tests/server/served_server.h"

namespace {

// Flat indices of the scripted record: time, x, y, der(x), der(y), a, p, q,
// u1, u2, o.
constexpr long kStateX = 1;
// Time takes index 0, then come two states, two derivatives and one algebraic variable, so the
// first parameter sits at 1 + 2 + 2 + 1 = 6.
constexpr long kParameterP = 6;
constexpr long kParameterQ = 7;
constexpr long kInputU2 = 9;

class ClientValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        served_server::describeModel();
        run = std::make_unique<scripted_unit::ScriptedRun>();
        model = run->data;
        model->states[0] = 1.5;
        model->parameters[0] = 10.0;
        model->parameters[1] = 20.0;
        model->inputVars[0] = 3.0;
        // The snapshot is taken once, after the record is filled, and not refreshed afterwards.
        // Whatever a test writes or hands over, the published p therefore stays 10 and x stays
        // 1.5.
        published.updateFrom(model);
        // Has to follow the assignment of inputVars[0], because the reset adopts the record's
        // inputs as the clients' starting values.
        values.reset(model);
        // Bindings are indexed without a slot for the time, so p is at 2 * 2 + 1 = 5 here but at 6
        // in the flat snapshot.
        firstParameterBinding = 2 * model->nStates + model->nAlgebraic;
        model->boundEquation[firstParameterBinding] = 1;
        model->boundEquation[firstParameterBinding + 1] = 1;
    }
    // What a reader shows: the published values with the client's in them.
    double shown(long index) {
        // A fresh copy for each look keeps the overlay out of published, so a value that should
        // have been forgotten cannot linger there.
        DynamicSimData copy;
        copy.updateFrom(&published);
        values.overlay(&copy);
        return copy.data()[index];
    }
    std::unique_ptr<scripted_unit::ScriptedRun> run;
    sim_DATA* model = nullptr;
    DynamicSimData published;
    ClientValues values;
    long firstParameterBinding = 0;
    std::vector<double> inputs;
};

TEST_F(ClientValuesTest, AWrittenParameterShowsUntilThePublicationAfterTheSolverTookIt) {
    values.write(kParameterP, 3.0);
    values.markParametersChanged();
    EXPECT_EQ(shown(kParameterP), 3.0) << "read back at once";
    EXPECT_EQ(model->parameters[0], 10.0) << "the model waits for the solver";

    EXPECT_TRUE(values.take(model, inputs));
    EXPECT_EQ(model->parameters[0], 3.0);
    EXPECT_EQ(model->boundEquation[firstParameterBinding], 0) << "a changed parameter is no longer bound";
    EXPECT_EQ(model->boundEquation[firstParameterBinding + 1], 1) << "an unwritten one stays bound";
    EXPECT_EQ(shown(kParameterP), 3.0) << "taken but not yet published";

    // Stands in for the solver's next publication. As published was never refreshed from the
    // model, the old 10 shows again, which proves that the client's 3 was dropped.
    values.forgetTaken();
    EXPECT_EQ(shown(kParameterP), 10.0) << "after the publication the published value shows";
    EXPECT_FALSE(values.take(model, inputs)) << "nothing is pending any more";
}

// Forgetting may drop only what the solver has taken. Here 3 was taken and 4 came later, so 4 must
// survive and reach the model with the second take.
TEST_F(ClientValuesTest, AValueWrittenAgainAfterTheTakeWaitsForTheNextOne) {
    values.write(kParameterP, 3.0);
    values.markParametersChanged();
    values.take(model, inputs);
    values.write(kParameterP, 4.0);
    values.markParametersChanged();
    values.forgetTaken();
    EXPECT_EQ(shown(kParameterP), 4.0);
    EXPECT_TRUE(values.take(model, inputs));
    EXPECT_EQ(model->parameters[0], 4.0);
}

TEST_F(ClientValuesTest, AnUnchangedValueKeepsItsBindingAndOtherVariablesNeverReachTheModel) {
    values.write(kParameterQ, 20.0);
    values.write(kStateX, -7.0);
    values.markParametersChanged();
    EXPECT_EQ(shown(kStateX), -7.0);
    // True although q already was 20 and x is no parameter: the result follows the change mark,
    // not a comparison of values.
    EXPECT_TRUE(values.take(model, inputs));
    EXPECT_EQ(model->boundEquation[firstParameterBinding + 1], 1) << "the same value is no change";
    EXPECT_EQ(model->states[0], 1.5) << "only parameters and inputs go into the model";
    values.forgetTaken();
    EXPECT_EQ(shown(kStateX), 1.5) << "the next publication shows the model's state";
}

TEST_F(ClientValuesTest, InputsStayTheClientsAndGoIntoEveryTake) {
    EXPECT_EQ(shown(kInputU2 - 1), 3.0) << "a new run starts from the record's inputs";
    values.write(kInputU2, -4.0);
    EXPECT_FALSE(values.take(model, inputs)) << "inputs are no parameter change";
    // The vector is filled even when take() returns false. u1 keeps the 3 from the record and only
    // u2 was written.
    EXPECT_EQ(inputs, (std::vector<double>{3.0, -4.0}));
    values.forgetTaken();
    EXPECT_EQ(shown(kInputU2), -4.0) << "published values never hide a client's input";
    // One value per model input in index order, so both u1 and u2 are replaced.
    const double packet[] = {8.0, 9.0};
    values.writeInputs(packet);
    values.take(model, inputs);
    EXPECT_EQ(inputs, (std::vector<double>{8.0, 9.0}));
}

}  // namespace
