// Every command of the command handler with its exact replies, its errors
// (which change nothing) and the run-state transitions with their events.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "runtime/simulation_debug.h"
#include "server/command_handler.h"
#include "tests/server/event_probe.h"
#include "tests/server/served_server.h"

namespace {

struct Case {
    const char* command;
    bool ok;
    const char* reply;
};

// Runs command texts against a server that has been made ready with a scripted record but whose
// solver is played by the test itself. Nothing else consumes the start event or takes pending
// values, so each test can check exactly which command caused a signal or a change.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        served_server::describeModel();
        run = std::make_unique<scripted_unit::ScriptedRun>();
        sim_DATA* model = run->data;
        model->time = 0.5;
        model->states[0] = 1.5;
        model->states[1] = 1e-7;
        model->algebraics[0] = 123456789.0;
        model->parameters[0] = 10.0;
        model->parameters[1] = 20.0;
        model->numberOfFunctionEvaluations = 12;
        model->numberOfEvents = 3;
        server = std::make_unique<KvComServer>("127.0.0.1", 0);
        server->onSolverReady();
        // The flag is a global shared by all tests of the process. It is cleared here and in
        // TearDown so that a stop in one test does not look like a stop in the next.
        userTermination = 0;
    }
    void TearDown() override {
        userTermination = 0;
        server.reset();
        run.reset();
    }
    struct Reply {
        bool ok;
        std::string text;
    };
    // Each command gets its own handler. What carries over between two calls, such as the run
    // state or the subscription ids, is therefore kept outside the handler, and only sessionId
    // tells the control sessions apart.
    Reply command(const std::string& text, int sessionId = 1) {
        std::ostringstream reply;
        CommandHandler handler(server.get());
        const bool ok = handler.handleCommand(sessionId, text.c_str(), reply);
        return {ok, reply.str()};
    }
    // Reads through the same copy a client would get, so a set value shows here before any
    // hand-over to the model.
    double shared(long index) {
        DynamicSimData snapshot;
        server->getDynamicData(&snapshot);
        return snapshot.data()[index];
    }
    template <size_t N>
    void expectReplies(const Case (&cases)[N]) {
        for (const Case& c : cases) {
            Reply r = command(c.command);
            EXPECT_EQ(r.ok, c.ok) << c.command;
            EXPECT_EQ(r.text, c.reply) << c.command;
        }
    }
    // This is no pure query: it performs the hand-over, which takes the pending parameters and
    // copies the inputs into the model. Call it once per change to be checked, and before looking
    // at the model's own values.
    bool parameterChangePending() {
        // the solver's next hand-over reports whether a change was pending
        return server->onCompletedSolverStep();
    }

    std::unique_ptr<scripted_unit::ScriptedRun> run;
    std::unique_ptr<KvComServer> server;
};


TEST_F(CommandTest, QueriesAndTheirReplies) {
    // Values print with the six significant digits of a default stream, so 123456789 becomes
    // 1.23457e+08 and 1e-7 becomes 1e-07. Command names are case-sensitive, and text after a
    // matched command is ignored.
    const Case cases[] = {
        {"getModelName()", true, "{\"Scripted\"}"},
        {"getSolverStats()", true, "{12, 3}"},
        {"getVariableNames()", true, "{\"x\", \"y\", \"der(x)\", \"der(y)\", \"a\", \"p\", \"q\", \"u1\", \"u2\", \"o\"}"},
        {"getStateVariableNames()", true, "{\"x\", \"y\"}"},
        {"getStateDerivativeVariableNames()", true, "{\"der(x)\", \"der(y)\"}"},
        {"getAlgebraicVariableNames()", true, "{\"a\"}"},
        {"getParameterNames()", true, "{\"p\", \"q\"}"},
        {"getInputVariableNames()", true, "{\"u1\", \"u2\"}"},
        {"getOutputVariableNames()", true, "{\"o\"}"},
        {"getTime()", true, "{0.5}"},
        {"getTime() and more", true, "{0.5}"},
        {"gettime()", false, "{\"UNKNOWN COMMAND\"}"},
        {"", false, "{\"UNKNOWN COMMAND\"}"},
        {"getVariableValues({\"x\", \"y\", \"a\", \"p\"})", true, "{1.5, 1e-07, 1.23457e+08, 10}"},
        {"getVariableValues({})", true, "{}"},
        {"getVariableValues({\"x\", \"nope\"})", false, "{\"Unknown variable: nope\"}"},
        {"getVariableValues(x)", false, "{\"Failed to parse arguments\"}"},
        {"getVariableValues(", false, "{\"Failed to parse arguments\"}"},
        {"terminateSimulation()", true, ""},
    };
    expectReplies(cases);
}

TEST_F(CommandTest, ModelWithoutVariablesOfAGroupListsTheOthersWithSingleSeparators) {
    served_server::describeModel();
    // Without states the derivatives vanish too, so of ten names only a, u1 and u2 remain. Empty
    // groups at the start, in the middle and at the end would each expose a stray separator.
    scripted_unit::layout.nStates = 0;
    scripted_unit::layout.nParameters = 0;
    scripted_unit::layout.nOutputVars = 0;
    // The old record is destroyed before the new one is built from the changed layout. The server
    // is not made ready again, so the expected lists also show that names are read from the
    // current record.
    run.reset();
    run = std::make_unique<scripted_unit::ScriptedRun>();
    EXPECT_EQ(command("getVariableNames()").text, "{\"a\", \"u1\", \"u2\"}");
    EXPECT_EQ(command("getStateVariableNames()").text, "{}");
}

TEST_F(CommandTest, SetParameterValues) {
    // A quoted number is converted just like a bare one: "2.5" sets q to 2.5.
    Reply r = command("setParameterValues({\"p\", 3, \"q\", \"2.5\"})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "{true}");
    EXPECT_EQ(shared(6), 3.0);
    EXPECT_EQ(shared(7), 2.5);
    EXPECT_TRUE(event_probe::holdsSignal(server->startSimulationEvent())) << "not started: one more pass";
    // Also consumes the first change, so that the check after the second command can only be
    // satisfied by that command.
    EXPECT_TRUE(parameterChangePending());

    // matched over its name alone; true and false convert to 0
    EXPECT_EQ(command("setParameterValuesNow({\"p\", true})").text, "{true}");
    EXPECT_EQ(shared(6), 0.0);
    EXPECT_TRUE(parameterChangePending());
}

TEST_F(CommandTest, RefusedSetCommandsChangeNothing) {
    const Case cases[] = {
        {"setParameterValues({\"p\"})", false, "{\"Odd number of arguments to setParameters\"}"},
        {"setParameterValues({\"p\", 1, \"nope\", 2})", false, "{\"Unknown parameter nope\"}"},
        {"setParameterValues({\"p\", 1,})", false, "{\"Failed to parse arguments\"}"},
        {"setInputValues({\"u1\"})", false, "{\"Odd number of arguments to setInputValue\"}"},
        {"setInputValues({\"u1\", 1, \"x\", 2})", false, "{\"Unknown variable x\"}"},
        {"setInputValues(u1, 1)", false, "{\"Failed to parse arguments\"}"},
        {"setSubscription()", false, "{\"Parse error\"}"},
        {"setSubscription({\"x\", \"nope\"})", false, "{\"Unknown variable: nope\"}"},
        {"setSubscription({\"x\\\"y\"})", false, "{\"Unknown variable: x\\\"y\"}"},
    };
    expectReplies(cases);
    // One refused command has the valid pair p = 1 ahead of the unknown name. p still being 10
    // shows that no pair is applied until the whole list has been accepted.
    EXPECT_EQ(shared(6), 10.0);
    EXPECT_EQ(shared(8), 0.0);
    EXPECT_TRUE(event_probe::waitBlocks(server->startSimulationEvent()));
    EXPECT_FALSE(parameterChangePending());
    EXPECT_EQ(command("setSubscription({\"x\"})").text, "{1}") << "refused subscriptions take no id";
}

TEST_F(CommandTest, SetterLogLinesNameParametersOnly) {
    // Both log settings are globals, so they are saved here and put back before the comparison,
    // where a failure could no longer leave them changed.
    const int level = selectedDbgLevel, subsystems = selectedDbgSubsys;
    selectedDbgLevel = LOG_VERBOSE;
    selectedDbgSubsys = SUBSYS_ALL;
    testing::internal::CaptureStdout();
    // The lookup for this command accepts an input's name as well, so u1 is set too and yields the
    // second log line, with an empty name.
    command("setParameterValues({\"p\", 3, \"u1\", 2})");
    command("setInputValues({\"u2\", 5})");
    const std::string out = testing::internal::GetCapturedStdout();
    selectedDbgLevel = level;
    selectedDbgSubsys = subsystems;
    // an input's flat index has no name in the index map
    EXPECT_EQ(out, "[COM]: Set param p = 3 3\n[COM]: Set param  = 2 2\n[COM]: Set input 9 to 5 5\n");
}

TEST_F(CommandTest, SetInputValuesAndSubscriptions) {
    EXPECT_EQ(command("setInputValues({\"u2\", -4})").text, "{true}");
    EXPECT_EQ(shared(9), -4.0);
    // The hand-over happens inside this check, and the next line depends on it: before it, -4 is
    // only in the server's values.
    EXPECT_FALSE(parameterChangePending()) << "inputs are no parameter change";
    EXPECT_EQ(run->data->inputVars[1], -4.0) << "copied into the model at the hand-over";

    // Two accepted lists from session 5 get ids 1 and 2, the empty list included, while session 6
    // starts again at 1.
    EXPECT_EQ(command("setSubscription({\"x\", \"o\"})", 5).text, "{1}");
    EXPECT_EQ(command("setSubscription({})", 5).text, "{2}");
    EXPECT_EQ(command("setSubscription({\"y\"})", 6).text, "{1}") << "ids are per control session";
}

TEST_F(CommandTest, RunStateCommands) {
    KvEvent& start = server->startSimulationEvent();
    struct Step {
        const char* command;
        bool ok;
        const char* reply;
        DRQSimulationState stateAfter;
        bool triggers;
    } steps[] = {
        {"stopSimulation()", false, "{\"Simulation is not running\"}", SIMULATION_NOT_STARTED, false},
        {"suspendSimulation()", false, "{\"Simulation is not running\"}", SIMULATION_NOT_STARTED, false},
        {"continueSimulation()", false, "{\"Simulation is not suspended\"}", SIMULATION_NOT_STARTED, false},
        {"initializeSimulation()", true, "{\"true\"}", SIMULATION_NOT_STARTED, true},
        {"startSimulation()", true, "{true}", SIMULATION_RUNNING, true},
        {"startSimulation()", false, "{\"Simulation has already been started\"}", SIMULATION_RUNNING, false},
        {"initializeSimulation()", true, "{\"true\"}", SIMULATION_RUNNING, false},
        {"continueSimulation()", false, "{\"Simulation is not suspended\"}", SIMULATION_RUNNING, false},
        {"suspendSimulation()", true, "{true}", SIMULATION_SUSPENDED, false},
        {"suspendSimulation()", false, "{\"Simulation is not running\"}", SIMULATION_SUSPENDED, false},
        {"startSimulation()", false, "{\"Simulation has already been started\"}", SIMULATION_SUSPENDED, false},
        {"continueSimulation()", true, "{\"true\"}", SIMULATION_RUNNING, true},
        {"suspendSimulation()", true, "{true}", SIMULATION_SUSPENDED, false},
    };
    // The steps form one sequence: each starts in the state the one before left, so rows cannot be
    // reordered or removed freely. Both probes leave the event clear, which keeps a signal from
    // one step from being counted in the next. The last row leaves the run suspended for the stop
    // below.
    for (const Step& step : steps) {
        Reply r = command(step.command);
        EXPECT_EQ(r.ok, step.ok) << step.command;
        EXPECT_EQ(r.text, step.reply) << step.command;
        EXPECT_EQ(server->simulationState(), step.stateAfter) << step.command;
        EXPECT_TRUE(step.triggers ? event_probe::holdsSignal(start) : event_probe::waitBlocks(start))
            << step.command << (step.triggers ? ": no signal" : ": a signal");
        EXPECT_EQ(userTermination, 0) << step.command;
    }
    Reply stop = command("stopSimulation()");
    EXPECT_EQ(stop.text, "{true}");
    EXPECT_EQ(userTermination, 1);
    EXPECT_TRUE(event_probe::holdsSignal(start)) << "a suspended solver is released";
    EXPECT_EQ(server->simulationState(), SIMULATION_RUNNING) << "to its next result row";
    EXPECT_FALSE(server->keepRunning());
    // The state still reads as running at this point, so the refusal comes from the requested end
    // and not from the state.
    EXPECT_EQ(command("suspendSimulation()").text, "{\"Simulation is not running\"}") << "the run is ending";

    // Sets up the other case, a stop while the solver runs. The state is set directly because a
    // start or continue command would leave a signal on the event and spoil the last check.
    userTermination = 0;
    server->setSimulationState(SIMULATION_RUNNING);
    EXPECT_EQ(command("stopSimulation()").text, "{true}");
    EXPECT_EQ(userTermination, 1);
    EXPECT_TRUE(event_probe::waitBlocks(start)) << "a running solver is not waiting";
}

TEST_F(CommandTest, RestartInEveryState) {
    for (DRQSimulationState state : {SIMULATION_NOT_STARTED, SIMULATION_RUNNING, SIMULATION_SUSPENDED}) {
        userTermination = 0;
        // Set to false first, so that the true expected below can only come from the restart. The
        // flag and the state are likewise set anew for each pass.
        server->setKeepRunning(false);
        server->setSimulationState(state);
        Reply r = command("restartSimulation()");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.text, "{true}");
        EXPECT_EQ(userTermination, 1) << state;
        EXPECT_TRUE(server->keepRunning()) << state;
        // Unlike a stop, a restart signals in all three states, the running one included.
        EXPECT_TRUE(event_probe::holdsSignal(server->startSimulationEvent())) << state;
    }
}

// In the first case the inner parentheses belong to a quoted name and must survive, hence first
// opening and last closing. In the last case the closing one stands before the opening one, which
// gives an empty argument instead of a negative length.
TEST(CommandArgument, BetweenFirstOpeningAndLastClosingParenthesis) {
    EXPECT_EQ(CommandHandler::getArgument("f({\"a(b)\"})"), "{\"a(b)\"}");
    EXPECT_EQ(CommandHandler::getArgument("f()"), "");
    EXPECT_EQ(CommandHandler::getArgument("f("), "");
    EXPECT_EQ(CommandHandler::getArgument("f)"), "");
    EXPECT_EQ(CommandHandler::getArgument(")f("), "");
}

}  // namespace
