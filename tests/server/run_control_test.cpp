// The run-state machine as a whole: the state commands interleaved with
// the solver's two hand-overs in the orders that real clients produce by
// chance (a command that reaches main before the solver has woken from the
// previous one), each order played deterministically. Every command that
// succeeds has taken effect: the solver leaves its initialization loop,
// blocks or goes on exactly as the answers said.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/simulation_real_time.h"
#include "runtime/simulation_signals.h"
#include "server/command_handler.h"
#include "server/kvcom_server.h"
#include "server/solver_handover.h"
#include "tests/server/event_probe.h"
#include "tests/server/served_server.h"

namespace {

// What the solver does next, and what comes of it.
enum class Kind {
    Command,       // a client command with its answer
    WaitForStart,  // the solver at the top of an initialization pass
    HandOver,      // the solver publishes a step
    Released,      // the blocked hand-over returns
    StillBlocked,  // the blocked hand-over has not returned
    StopSignal,    // Ctrl-C, SIGTERM or SIGHUP, acted on by main
};

// Tells which answer a solver step must give. Repeats and Starts pin down the bool of
// waitForStartSimulation, Returns only asks that the call comes back, and Blocks that it is still
// out after event_probe::kBlockedMs. None stays on steps where play() looks at no outcome.
enum class Outcome {
    None,
    Repeats,  // waitForStartSimulation true: the pass is repeated
    Starts,   // waitForStartSimulation false: the run leaves the loop
    Returns,  // a hand-over goes on
    Blocks,   // a hand-over waits
};

// The helpers below fill this by position, so the order of the members is part of their contract.
// A helper that stops early leaves the rest at the defaults given here.
struct Step {
    Kind kind;
    const char* command = "";
    const char* reply = "";
    bool ok = true;
    Outcome outcome = Outcome::None;
};

Step command(const char* text, const char* reply, bool ok = true) { return {Kind::Command, text, reply, ok}; }
Step waitForStart(Outcome outcome) { return {Kind::WaitForStart, "", "", true, outcome}; }
Step handOver(Outcome outcome) { return {Kind::HandOver, "", "", true, outcome}; }
// With the default outcome the returned bool is not looked at, which suits a step hand-over. After
// a blocked waitForStart the scenario passes Repeats or Starts to have the answer checked as well.
Step released(Outcome outcome = Outcome::Returns) { return {Kind::Released, "", "", true, outcome}; }
Step stillBlocked() { return {Kind::StillBlocked}; }
Step stopSignal() { return {Kind::StopSignal}; }

// These constants have to stay above kScenarios: objects at namespace scope in one file are
// initialized in the order of their definitions, and the table copies them. Replies are compared
// character by character, so the quotes in {"true"} against {true} matter.
const Step kStart = command("startSimulation()", "{true}");
const Step kSuspend = command("suspendSimulation()", "{true}");
const Step kContinue = command("continueSimulation()", "{\"true\"}");
const Step kStop = command("stopSimulation()", "{true}");
const Step kRestart = command("restartSimulation()", "{true}");
const Step kInitialize = command("initializeSimulation()", "{\"true\"}");
// A refusal still writes a reply; ok = false is the expected return value of handleCommand.
const Step kSuspendRefused = command("suspendSimulation()", "{\"Simulation is not running\"}", false);
const Step kContinueRefused = command("continueSimulation()", "{\"Simulation is not suspended\"}", false);

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores, as GoogleTest demands.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
    DRQSimulationState finalState;
    bool stopRequested;  // the next result row ends the run
    bool restart;
};

// Steps run strictly from left to right. In the first row start and suspend are both answered
// before any solver call, so waitForStart must come back false at once, the following handOver
// must hang, and only kContinue lets released() succeed. After an outcome of Blocks a released
// step has to come before the next waitForStart or handOver, because SolverSide::begin joins the
// previous thread first.
const Scenario kScenarios[] = {
    {"StartThenSuspendSuspendsAtTheFirstHandOverUntilContinued",
     {kStart, kSuspend, waitForStart(Outcome::Starts), handOver(Outcome::Blocks), kContinue, released(),
      handOver(Outcome::Returns)},
     SIMULATION_RUNNING, false, false},
    {"StartThenSuspendThenStopEndsTheRun",
     {kStart, kSuspend, waitForStart(Outcome::Starts), handOver(Outcome::Blocks), kStop, released(),
      kSuspendRefused, handOver(Outcome::Returns)},
     SIMULATION_RUNNING, true, false},
    {"StartThenSuspendThenRestartEndsTheRunForANewOne",
     {kStart, kSuspend, waitForStart(Outcome::Starts), handOver(Outcome::Blocks), kRestart, released()},
     SIMULATION_RUNNING, true, true},
    {"StartSuspendAndContinueBeforeTheSolverWakes",
     {kStart, kSuspend, kContinue, waitForStart(Outcome::Starts), handOver(Outcome::Returns)},
     SIMULATION_RUNNING, false, false},
    {"StartSuspendAndStopBeforeTheSolverWakes",
     {kStart, kSuspend, kStop, waitForStart(Outcome::Starts), handOver(Outcome::Returns)},
     SIMULATION_RUNNING, true, false},
    {"SecondContinueWhileTheSolverWakesIsRefusedAndTheNextSuspendHolds",
     {kStart, waitForStart(Outcome::Starts), kSuspend, handOver(Outcome::Blocks), kContinue, kContinueRefused,
      released(), kSuspend, handOver(Outcome::Blocks), kContinue, released()},
     SIMULATION_RUNNING, false, false},
    {"TwoContinuesBeforeTheSuspendedHandOverThenSuspendHolds",
     {kStart, waitForStart(Outcome::Starts), kSuspend, kContinue, kContinueRefused, kSuspend,
      handOver(Outcome::Blocks), kContinue, released()},
     SIMULATION_RUNNING, false, false},
    {"ChangesWhileSuspendedReleaseNothing",
     {kStart, waitForStart(Outcome::Starts), kSuspend, handOver(Outcome::Blocks),
      command("setParameterValues({\"q\", 5})", "{true}"), kInitialize, stillBlocked(), kContinue, released()},
     SIMULATION_RUNNING, false, false},
    {"SuspendAfterStopIsRefused",
     {kStart, waitForStart(Outcome::Starts), kStop, kSuspendRefused, kContinueRefused, handOver(Outcome::Returns)},
     SIMULATION_RUNNING, true, false},
    {"StartWhileAnInitializationPassRunsLeavesTheLoopAfterIt",
     {waitForStart(Outcome::Blocks), kInitialize, released(Outcome::Repeats), kStart,
      waitForStart(Outcome::Starts)},
     SIMULATION_RUNNING, false, false},
    {"EveryChangeWhileWaitingIsOnePass",
     {waitForStart(Outcome::Blocks), command("setParameterValues({\"q\", 5})", "{true}"),
      released(Outcome::Repeats), kInitialize, waitForStart(Outcome::Repeats), waitForStart(Outcome::Blocks),
      kStart, released(Outcome::Starts)},
     SIMULATION_RUNNING, false, false},
    {"RestartWhileWaitingRunsThePassThatEndsTheRun",
     {waitForStart(Outcome::Blocks), kRestart, released(Outcome::Repeats)},
     SIMULATION_NOT_STARTED, true, true},
    {"StopSignalReleasesARunWaitingForItsStart",
     {waitForStart(Outcome::Blocks), stopSignal(), released(Outcome::Repeats)},
     SIMULATION_NOT_STARTED, true, false},
    {"StopSignalReleasesASuspendedRun",
     {kStart, waitForStart(Outcome::Starts), kSuspend, handOver(Outcome::Blocks), stopSignal(), released(),
      kSuspendRefused},
     SIMULATION_RUNNING, true, false},
    {"StopSignalToARunningRunRefusesALaterSuspend",
     {kStart, waitForStart(Outcome::Starts), stopSignal(), kSuspendRefused, handOver(Outcome::Returns)},
     SIMULATION_RUNNING, true, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the scenario's name instead of the
// bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// One hand-over on a thread of its own, as the solver thread makes it.
class SolverSide {
public:
    // Destroying a std::thread that is still joinable would terminate the process.
    ~SolverSide() { join(); }
    // Waits for the previous hand-over, so one that is still blocked would hang the test here.
    // done is cleared before the thread starts; otherwise returnsWithin could see the true of the
    // previous hand-over. The thread stores result before done, so whoever sees done also sees the
    // matching result.
    void begin(std::function<bool()> handOver) {
        join();
        done = false;
        thread = std::thread([this, handOver] {
            result = handOver();
            done = true;
        });
    }
    // A false answer leaves the thread running, so a later step can ask again about the same
    // hand-over. That is how Blocks, StillBlocked and Released follow one call.
    bool returnsWithin(int ms) {
        return event_probe::eventually([this] { return done.load(); }, ms);
    }
    bool busy() const { return thread.joinable() && !done; }
    // Belongs to the current hand-over only once returnsWithin has answered true.
    bool lastResult() const { return result; }
    void join() {
        if (thread.joinable()) thread.join();
    }

private:
    std::thread thread;
    std::atomic<bool> done{true};
    std::atomic<bool> result{false};
};

// The test's own thread plays main, issuing commands and the stop signal, while SolverSide's
// thread makes the solver's calls. startup() is not called here: commands go straight to a
// CommandHandler.
class RunControl : public ::testing::TestWithParam<Scenario> {
protected:
    // The layout is described before the ScriptedRun is made, as in ServedServer::serve. A failed
    // assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        served_server::describeModel();
        run = std::make_unique<scripted_unit::ScriptedRun>();
        server = std::make_unique<KvComServer>("127.0.0.1", 0);
        server->beginRun();
        server->onSolverReady();
        kvcomServer = server.get();
        ASSERT_EQ(initializeRealTimeClock(&run->options), 0);
    }
    // A scenario that failed midway can leave the solver blocked, so the run is ended before the
    // join, which might otherwise never return. The thread must be gone before the global pointer
    // is cleared and the server and run are destroyed. The two stop flags outlive the fixture and
    // would leak into the next scenario.
    void TearDown() override {
        if (solver.busy()) server->endRun();
        solver.join();
        deInitializeRealTimeClock();
        kvcomServer = nullptr;
        server.reset();
        run.reset();
        userTermination = 0;
        stopSignalReceived = false;
    }

    // A fatal assertion leaves only this function, so the caller has to check HasFatalFailure
    // after each step.
    void play(const Step& step) {
        switch (step.kind) {
        case Kind::Command: {
            std::ostringstream reply;
            CommandHandler handler(server.get());
            EXPECT_EQ(handler.handleCommand(1, step.command, reply), step.ok) << step.command;
            EXPECT_EQ(reply.str(), step.reply) << step.command;
            break;
        }
        case Kind::WaitForStart:
            solver.begin([] { return waitForStartSimulation(); });
            expect(step.outcome);
            break;
        case Kind::HandOver:
            // The constant true merely fits the bool signature of begin; the table gives these
            // steps only Blocks or Returns, which do not compare it.
            solver.begin([] {
                copyGlobalDataToKvComServer();
                return true;
            });
            expect(step.outcome);
            break;
        case Kind::Released:
            ASSERT_TRUE(solver.returnsWithin(event_probe::kReleaseMs)) << "not released";
            // For Repeats the right side is true, so the solver must have been told to repeat the
            // pass; for Starts it is false, so it must have been told to leave the loop.
            if (step.outcome != Outcome::Returns) {
                EXPECT_EQ(solver.lastResult(), step.outcome == Outcome::Repeats);
            }
            break;
        case Kind::StillBlocked: EXPECT_FALSE(solver.returnsWithin(event_probe::kBlockedMs)); break;
        case Kind::StopSignal:
            // Both flags are set before the call that lets a waiting solver go, so its thread
            // finds them already set when it wakes.
            stopSignalReceived = true;
            userTermination = 1;
            server->endRunOnStopSignal();
            break;
        }
    }
    // Judges the hand-over just begun. After Blocks the thread stays out, to be collected by a
    // later Released step or by TearDown.
    void expect(Outcome outcome) {
        if (outcome == Outcome::Blocks) {
            ASSERT_FALSE(solver.returnsWithin(event_probe::kBlockedMs)) << "the solver did not wait";
            return;
        }
        ASSERT_TRUE(solver.returnsWithin(event_probe::kReleaseMs)) << "the solver waits";
        if (outcome != Outcome::Returns) {
            EXPECT_EQ(solver.lastResult(), outcome == Outcome::Repeats);
        }
    }

    std::unique_ptr<scripted_unit::ScriptedRun> run;
    std::unique_ptr<KvComServer> server;
    // Declared last and so destroyed first: its destructor joins the thread while server and run
    // still exist.
    SolverSide solver;
};

TEST_P(RunControl, EveryAnsweredCommandTakesEffect) {
    const Scenario& scenario = GetParam();
    for (size_t k = 0; k < scenario.steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        play(scenario.steps[k]);
        // Going on after a fatal failure could start a new hand-over while the old one is blocked,
        // and the join in begin would hang.
        if (HasFatalFailure()) return;
    }
    // A stop does not show in the state: StartSuspendAndStopBeforeTheSolverWakes ends in
    // SIMULATION_RUNNING with userTermination set. A restart sets it too and differs by
    // keepRunning().
    EXPECT_EQ(server->simulationState(), scenario.finalState);
    EXPECT_EQ(userTermination != 0, scenario.stopRequested);
    EXPECT_EQ(server->keepRunning(), scenario.restart);
}

INSTANTIATE_TEST_SUITE_P(Orders, RunControl, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
