// The hand-over between the solver thread and the server: the hooks in a
// plain run, the waiting state that takes client changes on every wake,
// parameter changes at a published step with their binding equations,
// suspend and continue, and the start of a run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "server/kvcom_server.h"
#include "server/solver_handover.h"
#include "tests/server/event_probe.h"
#include "tests/server/served_server.h"

namespace {

using event_probe::Waiter;

// Flat indices of the scripted model: p 6, q 7, u1 8, u2 9; binding
// equations of the parameters at 2 * nStates + nAlgebraic = 5 and 6.
constexpr long kP = 6, kQ = 7, kU1 = 8;
constexpr long kBindingP = 5, kBindingQ = 6;

// Each test gets a fresh scripted run and a fresh server, while the test body plays the main
// thread. The global kvcomServer decides whether the solver hooks see a server at all, so tests
// set it themselves once the state they need is in place.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        served_server::describeModel();
        // The two model callbacks count their calls in atomics, because the solver thread may run
        // them while the test thread reads the counters.
        scripted_unit::inputFunction = [this] {
            ++inputCalls;
            return 0;
        };
        scripted_unit::outputFunction = [this] {
            ++outputCalls;
            return 0;
        };
        run = std::make_unique<scripted_unit::ScriptedRun>();
        run->data->parameters[0] = 10.0;
        run->data->parameters[1] = 20.0;
        // Both binding flags start at 1, so a test can tell a flag that was cleared from one that
        // was left alone.
        run->data->boundEquation[kBindingP] = 1;
        run->data->boundEquation[kBindingQ] = 1;
        server = std::make_unique<KvComServer>("127.0.0.1", 0);
        server->beginRun();
    }
    void TearDown() override {
        // With the pointer null, a further waitForStartSimulation() returns false, so a solver
        // thread still in its loop leaves it after the trigger below.
        kvcomServer = nullptr;
        // A std::thread destroyed while joinable ends the process, so a thread left by a test,
        // even one that failed early, is woken and joined here. This comes before the server and
        // the run are released, because the thread works on both.
        if (solver.joinable()) {
            server->startSimulationEvent().trigger();
            solver.join();
        }
        server.reset();
        run.reset();
        // The callbacks installed in SetUp capture this fixture and must not outlive it.
        scripted_unit::reset();
        userTermination = 0;
    }
    // The solver thread's first hand-over, as the main loop makes it; the
    // test then plays main: waits for readiness and publishes.
    void startSolverWaiting() {
        kvcomServer = server.get();
        // A true return means the solver was woken for a client change and must repeat its pass;
        // the first false return ends the wait and sets started.
        solver = std::thread([this] {
            while (waitForStartSimulation()) ++repeatedPasses;
            started = true;
        });
        Waiter ready(server->solverReadyEvent());
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(ready.returnsWithin(event_probe::kReleaseMs));
        ASSERT_TRUE(server->hasSolverHandedOver());
        // Publishing comes before any client change: without the run's snapshot, new input does
        // not wake the solver.
        server->onSolverReady();
    }

    std::unique_ptr<scripted_unit::ScriptedRun> run;
    std::unique_ptr<KvComServer> server;
    std::thread solver;
    std::atomic<int> repeatedPasses{0};
    std::atomic<bool> started{false};
    std::atomic<int> inputCalls{0}, outputCalls{0};
};

TEST_F(HandOverTest, PlainRunHooksReturnFalseAndCallNothing) {
    kvcomServer = nullptr;
    // With no server registered, neither hook blocks, reports a change or reaches the model
    // functions.
    EXPECT_FALSE(waitForStartSimulation());
    EXPECT_FALSE(copyGlobalDataToKvComServer());
    EXPECT_EQ(inputCalls, 0);
    EXPECT_EQ(outputCalls, 0);
}

TEST_F(HandOverTest, WaitingSolverRepeatsItsPassForEveryClientChangeUntilStarted) {
    startSolverWaiting();
    server->setParameters({kQ}, {5.0});
    // Waiting for the pass to be counted before sending the next change keeps the two wakes apart;
    // otherwise one wake could take both changes and the count would stop at 1.
    EXPECT_TRUE(event_probe::eventually([&] { return repeatedPasses == 1; }));
    EXPECT_EQ(run->data->parameters[1], 5.0) << "the solver took the change when it woke";
    // Only q received a value, so only its flag falls to 0 while p keeps its 1.
    EXPECT_EQ(run->data->boundEquation[kBindingQ], 0);
    EXPECT_EQ(run->data->boundEquation[kBindingP], 1);

    server->setInputVariables({kU1}, {2.5});
    EXPECT_TRUE(event_probe::eventually([&] { return repeatedPasses == 2; }));
    EXPECT_EQ(run->data->inputVars[0], 2.5);
    EXPECT_EQ(inputCalls, 2) << "input_function after every wake";

    // The state must be running before the trigger. A wake in the not-started state would count as
    // another client change and repeat the pass.
    server->setSimulationState(SIMULATION_RUNNING);
    server->startSimulationEvent().trigger();
    EXPECT_TRUE(event_probe::eventually([&] { return started.load(); }));
    // The wake that starts the run is not counted as a repeated pass.
    EXPECT_EQ(repeatedPasses, 2);
}

TEST_F(HandOverTest, ClientChangesBeforeTheRunsSnapshotDoNotWakeTheSolver) {
    kvcomServer = server.get();
    server->setSimulationState(SIMULATION_NOT_STARTED);
    server->onNewInputData();
    EXPECT_TRUE(event_probe::waitBlocks(server->startSimulationEvent()));
}

TEST_F(HandOverTest, PublishedStepAppliesChangedParametersOnly) {
    server->onSolverReady();
    server->setSimulationState(SIMULATION_RUNNING);
    kvcomServer = server.get();
    run->data->parameters[0] = NAN;
    server->setParameters({kP, kQ}, {NAN, 20.0});  // NaN differs from NaN; 20 is the current value
    EXPECT_TRUE(copyGlobalDataToKvComServer());
    EXPECT_TRUE(std::isnan(run->data->parameters[0]));
    EXPECT_EQ(run->data->boundEquation[kBindingP], 0);
    EXPECT_EQ(run->data->parameters[1], 20.0);
    EXPECT_EQ(run->data->boundEquation[kBindingQ], 1) << "a value set to itself keeps its binding";
    EXPECT_EQ(outputCalls, 1);
    EXPECT_EQ(inputCalls, 1);
    EXPECT_FALSE(copyGlobalDataToKvComServer()) << "the change is taken once";
    EXPECT_TRUE(event_probe::waitBlocks(server->startSimulationEvent())) << "running: nobody is woken";
}

TEST_F(HandOverTest, AParameterChangeTouchesOnlyTheParametersAClientWrote) {
    run->data->parameters[1] = NAN;  // q, bound to p
    server->onSolverReady();
    server->setSimulationState(SIMULATION_RUNNING);
    kvcomServer = server.get();
    server->setParameters({kP}, {3.0});
    EXPECT_TRUE(copyGlobalDataToKvComServer());
    EXPECT_EQ(run->data->boundEquation[kBindingQ], 1) << "a NaN nobody wrote stays bound";
    // The solver recomputes q after the change; a second change comes
    // before the next step.
    run->data->parameters[1] = 2 * run->data->parameters[0];
    server->setParameters({kP}, {4.0});
    EXPECT_TRUE(copyGlobalDataToKvComServer());
    EXPECT_EQ(run->data->parameters[0], 4.0);
    EXPECT_EQ(run->data->parameters[1], 6.0) << "not the value published before the recomputation";
    EXPECT_EQ(run->data->boundEquation[kBindingQ], 1);
}

TEST_F(HandOverTest, SuspendedSolverBlocksAtItsNextHandOverUntilContinued) {
    server->onSolverReady();
    server->setSimulationState(SIMULATION_SUSPENDED);
    kvcomServer = server.get();
    ASSERT_EQ(initializeRealTimeClock(&run->options), 0);  // pacing restarts after the wait
    std::atomic<bool> returned{false};
    solver = std::thread([&] {
        copyGlobalDataToKvComServer();
        returned = true;
    });
    EXPECT_FALSE(event_probe::eventually([&] { return returned.load(); }, event_probe::kBlockedMs));
    EXPECT_EQ(server->simulationState(), SIMULATION_SUSPENDED);
    server->startSimulationEvent().trigger();
    EXPECT_FALSE(event_probe::eventually([&] { return returned.load(); }, event_probe::kBlockedMs))
        << "a wake-up without a continue holds no more";
    EXPECT_TRUE(server->continueRun());
    EXPECT_TRUE(event_probe::eventually([&] { return returned.load(); }));
    EXPECT_EQ(server->simulationState(), SIMULATION_RUNNING);
    solver.join();
    deInitializeRealTimeClock();
}

TEST_F(HandOverTest, BeginRunClearsWhatThePreviousRunLeft) {
    server->setSimulationState(SIMULATION_RUNNING);
    server->setKeepRunning(true);
    server->startSimulationEvent().trigger();
    userTermination = 1;
    server->beginRun();
    EXPECT_EQ(server->simulationState(), SIMULATION_NOT_STARTED);
    EXPECT_FALSE(server->keepRunning());
    EXPECT_EQ(userTermination, 0);
    EXPECT_FALSE(server->hasSolverHandedOver());
    EXPECT_TRUE(event_probe::waitBlocks(server->startSimulationEvent()));
}

TEST_F(HandOverTest, StartSimulationTakesTheStreamersInputs) {
    server->onSolverReady();
    testing::internal::CaptureStdout();
    server->startSimulation();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(event_probe::holdsSignal(server->startSimulationEvent()));
}

}  // namespace
