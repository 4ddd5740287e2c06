// Event handling and the event API of model code, on a scripted unit with
// one state x, the algebraics u (continuous), T0 (discrete) and trig
// (trigger), one helper variable and one zero crossing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "runtime/simulation_debug.h"
#include "runtime/simulation_events.h"
#include "runtime/time_event_queue.h"
#include "tests/fixtures/scripted_run.h"

namespace {

using scripted_unit::ScriptedRun;

// Drives event handling by hand: a test fixes the layout, installs hooks for the model's
// equations, builds a ScriptedRun, then sets time, phase and event flags itself before calling the
// runtime. Results are read back from the run's data, from the saved copies behind pre(), from the
// time-event queue and from captured stdout. The phase, discreteCall and reachedEvent values
// decide how the same call behaves, so most tests vary just those. Hooks capture test locals by
// reference and must not run once the test body has ended.
constexpr long U = 0, T0 = 1, TRIG = 2;

// A test that needs other counts calls this again before it installs its hooks and builds its
// ScriptedRun.
void useEventLayout(long nZeroCrossing = 1, long nHelpVars = 1) {
    scripted_unit::reset();
    scripted_unit::layout.nStates = 1;
    scripted_unit::layout.nAlgebraic = 3;
    scripted_unit::layout.nHelpVars = nHelpVars;
    scripted_unit::layout.nZeroCrossing = nZeroCrossing;
    state_names[0] = "x";
    algvars_names[U] = "u";
    algvars_names[T0] = "T0";
    algvars_names[TRIG] = "trig";
    // Attributes are indexed with the states first and the algebraics after them. With one state,
    // algebraic i sits at 1 + i, so T0 uses entry 2 and trig entry 3.
    var_attr[1 + T0] = VAR_ATTR_DISCRETE;
    var_attr[1 + TRIG] = VAR_ATTR_TRIGGER;
}

class Events : public ::testing::Test {
protected:
    void SetUp() override { useEventLayout(); }
    void TearDown() override {
        scripted_unit::reset();
        // The log settings are globals. Left on, they would add lines to the output that later
        // tests compare character by character.
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
    }
    static void logEvents(int level) {
        selectedDbgLevel = level;
        selectedDbgSubsys = SUBSYS_ALL;
    }
};

// -1 stands for an empty queue, which cannot be mistaken for an event because the times used here
// are not negative.
double queueTop() { return TimeEventQueueEmpty() ? -1.0 : TimeEventQueueTop(); }

TEST_F(Events, EventDataIsZeroedPerRunAndReleased) {
    ScriptedRun run;
    ASSERT_NE(x_saved, nullptr);
    EXPECT_EQ(y_saved[TRIG], 0.0);
    EXPECT_EQ(h_backup[0], 0.0);
    EXPECT_EQ(oldgout[0], 0.0);
    EXPECT_EQ(zeroCrossingEnabled[0], 0);
    EXPECT_EQ(hif_saved, nullptr);  // no if-helpers in this model
    // The slot was already zero, so without this leftover value the check after the second
    // initialization would prove nothing.
    y_saved[TRIG] = 5.0;
    EXPECT_EQ(initializeEventData(), 0);  // a run that ended early left its data
    EXPECT_EQ(y_saved[TRIG], 0.0);
    deinitializeEventData();
    EXPECT_EQ(x_saved, nullptr);
    EXPECT_EQ(gout, nullptr);
}

TEST_F(Events, DiscreteStateIndexesListAtMostTheirCount) {
    sim_DATA data{};
    data.nStates = 1;
    data.nAlgebraic = 3;
    // Entry 0 belongs to the state, entries 1 to 3 to the algebraics. Two entries carry the
    // discrete-state flag, but nDiscreteStates limits the list to one: entry 1, stored as index 0
    // because indexes count from the first algebraic.
    const long attributes[] = {0, VAR_ATTR_DISCRETE_STATE, 0, VAR_ATTR_DISCRETE_STATE | VAR_ATTR_DISCRETE};
    initializeDiscreteStates(&data, attributes);
    EXPECT_EQ(data.discreteStateIndexes, nullptr);  // nDiscreteStates 0
    data.nDiscreteStates = 1;
    initializeDiscreteStates(&data, attributes);
    ASSERT_NE(data.discreteStateIndexes, nullptr);
    EXPECT_EQ(data.discreteStateIndexes[0], 0);
    // This data is a bare local and not part of a ScriptedRun, so the test releases the array
    // itself.
    std::free(data.discreteStateIndexes);
}

// The slot is found from the variable's address, so callers must pass the element inside the run's
// data. A copy of it counts as a local, whose pre value is simply its current value.
TEST_F(Events, PreSlotsFollowTheGroupOfTheAddress) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    EXPECT_EQ(preLhsRef(data->states[0]), &x_saved[0]);
    EXPECT_EQ(preLhsRef(data->statesDerivatives[0]), &xd_saved[0]);
    EXPECT_EQ(preLhsRef(data->algebraics[TRIG]), &y_saved[TRIG]);
    EXPECT_EQ(preLhsRef(data->helpVars[0]), &h_saved[0]);
    double local = 3.0;
    EXPECT_EQ(preLhsRef(local), &local);
    EXPECT_EQ(pre(local), 3.0);
    y_saved[T0] = 0.25;
    EXPECT_EQ(pre(data->algebraics[T0]), 0.25);
}

TEST_F(Events, EdgeAndChangeFireOnlyInDiscreteEvaluations) {
    ScriptedRun run;
    double& h = run.data->helpVars[0];
    h = 1.0;
    h_saved[0] = 0.0;
    EXPECT_FALSE(edge(h));
    EXPECT_FALSE(change(h));
    // Same values as above, 1.0 now and 0.0 before. Only discreteCall differs, so it alone turns
    // edge and change on.
    run.data->discreteCall = 1;
    EXPECT_TRUE(edge(h));
    EXPECT_TRUE(change(h));
    h_saved[0] = 1.0;
    EXPECT_FALSE(edge(h));
    EXPECT_FALSE(change(h));
    h = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(edge(h));  // pre is not 0
    // NaN compares unequal to everything, so change reports it whatever the saved value is.
    EXPECT_TRUE(change(h));
    h_saved[0] = 0.0;
    EXPECT_TRUE(edge(h));  // NaN counts as not 0
    int counter = 4;
    // discreteCall is still 1, so this false does not come from the gate tested above.
    EXPECT_FALSE(change(counter));
}

struct TimeRelationCase {
    const char* name;
    bool (*relation)(double, double);
    bool phase0, phase1, phase2, between;
};

// Events supplies the layout and the cleanup. WithParamInterface adds only the parameter;
// TestWithParam would bring in a second ::testing::Test base.
class TimeRelations : public Events, public ::testing::WithParamInterface<TimeRelationCase> {};

// At time == threshold == 0.5, the value by phase during an event and on the
// last-event snapshot between events.
TEST_P(TimeRelations, ByPhaseDuringEventsAndOnTheSnapshotBetween) {
    const TimeRelationCase& c = GetParam();
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->time = 0.5;
    reachedEvent = 1;
    // Phase 3 lies outside the phases 0 to 2 that the relations know, and there each of them is
    // false, even greaterThanEqualTime.
    const bool expected[] = {c.phase0, c.phase1, c.phase2, false};
    for (long phase = 0; phase <= 3; ++phase) {
        data->eventIterationPhase = phase;
        // The first argument is 0.0 while data->time is 0.5. greaterThanTime being true in phase 1
        // shows that the relations take the time from the run and not from the argument.
        EXPECT_EQ(c.relation(0.0, 0.5), expected[phase]) << c.name << " in phase " << phase;
    }
    reachedEvent = 0;
    data->eventIterationPhase = 0;
    // The snapshot lies on the threshold and the current time beyond it. EqualTime can only be
    // true here if it is evaluated at the snapshot, 0.5, and not at 0.9.
    data->lastEventTime = 0.5;
    data->time = 0.9;
    EXPECT_EQ(c.relation(0.0, 0.5), c.between) << c.name << " between events";
    EXPECT_EQ(data->time, 0.9);
}

// Phase 0 sees the time exactly on the threshold: greaterThanTime is false and lessThanEqualTime
// true. From phase 1 on the instant counts as already passed, so both flip. EqualTime still holds
// in phase 1 and drops in phase 2.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeRelations,
    ::testing::Values(TimeRelationCase{"greaterThanTime", greaterThanTime, false, true, true, true},
                      TimeRelationCase{"lessThanTime", lessThanTime, false, false, false, false},
                      TimeRelationCase{"greaterThanEqualTime", greaterThanEqualTime, true, true, true, true},
                      TimeRelationCase{"lessThanEqualTime", lessThanEqualTime, true, false, false, false},
                      TimeRelationCase{"EqualTime", EqualTime, true, true, false, true}),
    [](const ::testing::TestParamInfo<TimeRelationCase>& info) { return std::string(info.param.name); });

TEST_F(Events, TimeRelationIsFrozenBetweenEventsAndAnnouncesItsThreshold) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->lastEventTime = 0.4;
    data->time = 0.7;
    EXPECT_TRUE(lessThanTime(data->time, 0.5));  // still the value at 0.4
    EXPECT_TRUE(TimeEventQueueEmpty());          // nothing announced between events

    // During an event before the threshold, the relation also queues 0.5. The step planner then
    // stops there, which gives the relation an event in which to change.
    data->time = 0.3;
    reachedEvent = 1;
    data->eventIterationPhase = 1;
    EXPECT_TRUE(lessThanTime(data->time, 0.5));
    EXPECT_EQ(queueTop(), 0.5);
    data->time = 0.5;
    EXPECT_FALSE(lessThanTime(data->time, 0.5));
}

TEST_F(Events, FloorAndCeilPrintTheirEventOrSnapshotTime) {
    ScriptedRun run;
    run.data->time = 1.5;
    run.data->lastEventTime = 1.25;
    double x = 2.5;
    testing::internal::CaptureStdout();
    // The first argument selects the printed time: true gives data->time, 1.5, and false the
    // last-event time, 1.25. The final check makes sure the run's time is not left at the
    // snapshot.
    EXPECT_EQ(MODELICAFLOOR(true, x), 2.0);
    EXPECT_EQ(MODELICACEIL(false, x), 3.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "floor(2.500000) reached event at time 1.50000000000000000000, returning 2.000000\n"
              "ceil(2.500000) at time 1.25000000000000000000, returning 3.000000\n");
    EXPECT_EQ(run.data->time, 1.5);
}

struct InitialSampleCase {
    const char* name;
    double start, interval, time;
    double expected;
    double queued;  // -1: nothing
};

class SampleDuringInitialization : public Events, public ::testing::WithParamInterface<InitialSampleCase> {};

TEST_P(SampleDuringInitialization, FiresOnItsGridAndQueuesTheNextInstant) {
    const InitialSampleCase& c = GetParam();
    ScriptedRun run;
    run.data->inInitialization = 1;
    run.data->eventIterationPhase = 1;
    run.data->time = c.time;
    reachedEvent = 1;
    EXPECT_EQ(sample(c.start, c.interval, 1), c.expected);
    // queued is the first instant after the current time, or the start itself if the clock has not
    // begun. The tolerance absorbs rounding in start + k * interval.
    EXPECT_NEAR(queueTop(), c.queued, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleDuringInitialization,
    ::testing::Values(InitialSampleCase{"StartsWithTheRun", 0.0, 0.1, 0.0, 1.0, 0.1},
                      InitialSampleCase{"StartsLater", 0.05, 0.1, 0.0, 0.0, 0.05},
                      InitialSampleCase{"RunStartsOnAnInstant", 0.2, 0.5, 1.2, 1.0, 1.7},
                      InitialSampleCase{"OnTheGridAtAnInexactTime", 0.0, 0.1, 0.3, 1.0, 0.4},
                      InitialSampleCase{"OffTheGridQueuesTheNextInstant", 0.0, 0.1, 0.25, 0.0, 0.3},
                      InitialSampleCase{"OffTheGridOfAShiftedClock", 0.1, 0.25, 1.0, 0.0, 1.1}),
    [](const ::testing::TestParamInfo<InitialSampleCase>& info) { return std::string(info.param.name); });

TEST_F(Events, SampleAnnouncesTheClocksStartWhileQueueingItsNextInstant) {
    ScriptedRun run;
    run.data->inInitialization = 1;
    run.data->eventIterationPhase = 1;
    run.data->time = 0.25;
    logEvents(LOG_DEBUG);
    std::ios saved(nullptr);
    // Without the restore, later tests that expect short numbers such as t=2 would see twenty
    // fixed decimals instead.
    saved.copyfmt(std::cout);  // the queue's log line leaves its number format on the stream
    testing::internal::CaptureStdout();
    EXPECT_EQ(sample(0.0, 0.1, 1), 0.0);
    const std::string out = testing::internal::GetCapturedStdout();
    std::cout.copyfmt(saved);
    // Only the first line is compared, because the queue's own log follows it. The message names
    // the clock's start, 0, while the entry queued is 0.3.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "[EVENT]: Adding time event for start of sample at 0\n");
    EXPECT_NEAR(queueTop(), 0.3, 1e-12);
}

TEST_F(Events, SampleDoesNotFireInTheClosingEvaluationOfInitialization) {
    ScriptedRun run;
    run.data->inInitialization = 1;
    run.data->eventIterationPhase = 2;
    // Phase 2 neither fires nor queues, so the closing evaluation cannot repeat a tick that phase
    // 1 has already delivered.
    EXPECT_EQ(sample(0.0, 0.1, 1), 0.0);
    EXPECT_TRUE(TimeEventQueueEmpty());
}

TEST_F(Events, SampleFiresOnlyInTheIterationOfItsTimeEvent) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->time = 0.30000000000000004;  // the grid point 3 * 0.1
    reachedEvent = 1;
    reachedTimeEvent = 1;
    nextTimeEvent = data->time;
    data->eventIterationPhase = 1;
    EXPECT_EQ(sample(0.0, 0.1, 1), 1.0);
    EXPECT_NEAR(queueTop(), 0.4, 1e-15);

    // From here on each check breaks one condition of the firing call: the phase, the time event,
    // the grid point, and last the clock's start.
    data->eventIterationPhase = 0;
    EXPECT_EQ(sample(0.0, 0.1, 1), 0.0);
    data->eventIterationPhase = 2;
    EXPECT_EQ(sample(0.0, 0.1, 1), 0.0);
    data->eventIterationPhase = 1;
    reachedTimeEvent = 0;  // a state event
    EXPECT_EQ(sample(0.0, 0.1, 1), 0.0);
    reachedTimeEvent = 1;
    nextTimeEvent = data->time = 0.35;  // another source's time event
    EXPECT_EQ(sample(0.0, 0.1, 1), 0.0);
    nextTimeEvent = data->time = 0.3;
    // 0.3 would be 0.5 - 2 * 0.1, so the grid alone would accept it. Instants before the start
    // have to be excluded separately.
    EXPECT_EQ(sample(0.5, 0.1, 1), 0.0);  // before the clock's start
}

// T0 := min(pre(T0) + 1, 3) in discrete evaluations: three changes, then stable.
TEST_F(Events, IterationRunsUntilNothingDiscreteChanges) {
    int discreteEvaluations = 0;
    scripted_unit::ode = [&discreteEvaluations] {
        double* a = localData->algebraics;
        // Evaluations outside discrete mode neither count nor move T0, so the count below covers
        // discrete passes only.
        if (localData->discreteCall == 1) {
            discreteEvaluations += 1;
            // The new value is built from pre, so it advances only if the iteration saves T0
            // between passes: 0 to 1, 1 to 2, 2 to 3, and a fourth pass that yields 3 again and
            // ends the loop.
            a[T0] = std::fmin(pre(a[T0]) + 1.0, 3.0);
        }
        return 0;
    };
    ScriptedRun run;
    long flags[1] = {0};
    logEvents(LOG_VERBOSE);
    run.data->time = 0.5;
    testing::internal::CaptureStdout();
    // The result tells whether the states changed. T0 changed three times, yet the answer is
    // false.
    EXPECT_FALSE(EventIteration(flags));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(discreteEvaluations, 4 + 1);  // until stable, then the closing evaluation
    EXPECT_EQ(run.data->algebraics[T0], 3.0);
    EXPECT_EQ(y_saved[T0], 3.0);
    EXPECT_EQ(run.data->eventIterationPhase, 0);
    EXPECT_EQ(run.data->discreteCall, 0);
    EXPECT_NE(log.find("[EVENT]: Starting event iteration at time = 0.5\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[EVENT]: \tnew event triggered by discrete variable T0. Previous value = 0 New value = 1\n"),
              std::string::npos)
        << log;
    // Log texts are matched character by character, spelling included, so a change of wording in
    // the runtime has to be made here too.
    EXPECT_NE(log.find("[EVENT]: No new events where found\n"), std::string::npos);
    EXPECT_NE(log.find("[EVENT]: No chages to the states were detected.\n"), std::string::npos);
    EXPECT_EQ(log.find("could not find a stable solution"), std::string::npos);
}

// evaluationsInLoop leaves out the closing evaluation, which the test adds itself.
struct LimitCase {
    long nZeroCrossing, nHelpVars;
    int evaluationsInLoop;
};

class IterationLimit : public Events, public ::testing::WithParamInterface<LimitCase> {};

// A discrete variable that flips at every evaluation never settles.
TEST_P(IterationLimit, GivesUpAfterItsLimitAndGoesOn) {
    const LimitCase& c = GetParam();
    useEventLayout(c.nZeroCrossing, c.nHelpVars);
    int evaluations = 0;
    scripted_unit::ode = [&evaluations] {
        // This counts every call of the hook, discrete or not, so an extra evaluation anywhere in
        // the iteration would show up.
        evaluations += 1;
        double* a = localData->algebraics;
        // The result always differs from pre: 0 gives 1 and 1 gives 0, so only the limit can end
        // the loop.
        if (localData->discreteCall == 1) a[T0] = 1.0 - pre(a[T0]);
        return 0;
    };
    ScriptedRun run;
    long flags[2] = {0, 0};
    logEvents(LOG_NORMAL);
    run.data->time = 2.0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(EventIteration(flags));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[EVENT]: The event solver could not find a stable solution at time(t=2)\n");
    // The closing evaluation runs even after the loop has given up.
    EXPECT_EQ(evaluations, c.evaluationsInLoop + 1);
}

// The expected counts fit 10 + 2 * (nZeroCrossing + nHelpVars): 10 for none, 14 for one of each,
// 16 for two crossings and one helper.
INSTANTIATE_TEST_SUITE_P(Cases, IterationLimit,
                         ::testing::Values(LimitCase{0, 0, 10}, LimitCase{1, 1, 14}, LimitCase{2, 1, 16}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             return "zc" + std::to_string(info.param.nZeroCrossing) + "_help" +
                                    std::to_string(info.param.nHelpVars);
                         });

TEST_F(Events, IterationReportsChangedStates) {
    scripted_unit::ode = [] {
        // Writing a constant lets the iteration settle, since a second pass stores the same 0.0.
        // The derivative keeps its preset 1.0, so the state is the only value that changes.
        if (localData->discreteCall == 1) localData->states[0] = 0.0;  // a reinit
        localData->statesDerivatives[0] = 1.0;
        return 0;
    };
    ScriptedRun run;
    run.data->states[0] = 4.0;
    run.data->statesDerivatives[0] = 1.0;
    long flags[1] = {0};
    logEvents(LOG_VERBOSE);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(EventIteration(flags));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "[EVENT]: Chages to the states were detected. The simulator will restart.\n"),
              std::string::npos);
    EXPECT_EQ(x_saved[0], 0.0);
}

TEST_F(Events, UnreportedZeroCrossingSignChangesAreNewEvents) {
    // Captured by reference, so the test can move the crossing between calls without installing
    // another hook.
    double value = -1.0;
    scripted_unit::zeroCrossings = [&value](double, const double*, double* g) {
        g[0] = value;
        return 0;
    };
    ScriptedRun run;
    long flags[1] = {0};
    // The sign goes from +1 to -1 while flags[0] is 0, so nobody has reported this change yet. The
    // check stores the new value in oldgout, which is why the same call then finds nothing.
    oldgout[0] = 1.0;
    EXPECT_TRUE(checkNewEventsZC(flags));
    EXPECT_EQ(oldgout[0], -1.0);
    EXPECT_FALSE(checkNewEventsZC(flags));  // no further change
    value = 1.0;
    flags[0] = 1;  // the solver reported this crossing
    EXPECT_FALSE(checkNewEventsZC(flags));
    EXPECT_EQ(gout[0], 1.0);
}

TEST_F(Events, InitialFunctionRunsInIterationsOnlyWhileInitializingAndNotContinuing) {
    int initialCalls = 0;
    scripted_unit::initialFunction = [&initialCalls] {
        initialCalls += 1;
        return 0;
    };
    ScriptedRun run;
    long flags[1] = {0};
    // Three conditions must hold together: this flag set, inInitialization set and
    // ContinueSimulation clear. Each stage below changes one of them, and only the stage that
    // meets all three adds calls.
    hasInitializationFunction = 1;
    EventIteration(flags);
    EXPECT_EQ(initialCalls, 0);
    run.data->inInitialization = 1;
    EventIteration(flags);
    EXPECT_EQ(initialCalls, 2);  // one stable evaluation and the closing one
    run.options.ContinueSimulation = 1;  // a continued run keeps the init file's values
    EventIteration(flags);
    EXPECT_EQ(initialCalls, 2);
    run.options.ContinueSimulation = 0;
    hasInitializationFunction = 0;
    EventIteration(flags);
    EXPECT_EQ(initialCalls, 2);
}

TEST_F(Events, SaveallCopiesEverythingButHelperVariablesAndLogsDiscreteChanges) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->states[0] = 1.0;
    data->algebraics[U] = 2.0;
    data->algebraics[T0] = 0.75;
    data->helpVars[0] = 1.0;
    logEvents(LOG_DEBUG);
    testing::internal::CaptureStdout();
    saveall();
    // x and u change as well, but only T0 is marked discrete and gets a log line.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[EVENT]: saveall\n[EVENT]:   saving discrete variable  T0 = 0.75, from previous 0\n");
    EXPECT_EQ(x_saved[0], 1.0);
    EXPECT_EQ(y_saved[U], 2.0);
    EXPECT_EQ(y_saved[T0], 0.75);
    // The helper is 1.0 by now but its saved copy stays 0, so edge() on it can still see the rise
    // after saveall.
    EXPECT_EQ(h_saved[0], 0.0);
}

TEST_F(Events, GroupChecksCompareOnlyTheirVariables) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->algebraics[U] = 1.0;  // neither discrete nor trigger
    EXPECT_FALSE(checkPreDiscreteVariables());
    EXPECT_FALSE(checkPreTriggerVariables());
    EXPECT_TRUE(checkPreAllVariables());
    data->algebraics[TRIG] = 1.0;
    EXPECT_TRUE(checkPreTriggerVariables());
    EXPECT_FALSE(checkPreDiscreteVariables());
    savePreTriggerVariables();
    EXPECT_FALSE(checkPreTriggerVariables());
    // u is 1.0, yet its saved copy is untouched: the trigger save writes trigger variables only.
    EXPECT_EQ(y_saved[U], 0.0);

    data->algebraics[T0] = 1.0 + 1e-17;  // Equal to its copy after a save
    saveBackupDiscreteVariables();
    EXPECT_FALSE(checkBackupDiscreteVariables());
    data->helpVars[0] = 2.0;
    EXPECT_TRUE(checkPreHelperVariables());
    // Backup copies are checked apart from the pre copies: the check before this line compares
    // with h_saved, the one after it with the backup just written.
    saveBackupHelperVariables();
    EXPECT_FALSE(checkBackupHelperVariables());
    saveBackupAllVariables();
    EXPECT_FALSE(checkBackupAllVariables());
    data->states[0] = 3.0;
    EXPECT_TRUE(checkBackupAllVariables());
}

TEST_F(Events, ParameterChangeKeepsContinuousValuesAndTakesNewDiscreteOnes) {
    // -1 is a value the hook is not expected to receive, so a hook that was never called makes the
    // check fail.
    int boundWith = -1;
    int recalculateSeen = -1;
    scripted_unit::boundParameters = [&boundWith](int withStartBindings) {
        boundWith = withStartBindings;
        return 0;
    };
    // Together the two hooks overwrite the state, its derivative, u and T0. Whatever holds its old
    // value afterwards must have been restored by the call.
    scripted_unit::initialFunction = [] {
        localData->states[0] = 42.0;
        localData->algebraics[T0] = 7.0;
        return 0;
    };
    scripted_unit::ode = [&recalculateSeen] {
        recalculateSeen = recalculateParamLU;
        localData->algebraics[U] = 10.0;
        localData->statesDerivatives[0] = 5.0;
        return 0;
    };
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->states[0] = 1.0;
    data->statesDerivatives[0] = 2.0;
    data->algebraics[U] = 3.0;
    data->algebraics[T0] = 4.0;
    updateParametersAndDiscreteVariables();
    EXPECT_EQ(boundWith, 0);
    // The flag is 1 while the equations are evaluated and 0 again on return, so the recalculation
    // covers this one evaluation.
    EXPECT_EQ(recalculateSeen, 1);
    EXPECT_EQ(recalculateParamLU, 0);
    EXPECT_EQ(data->states[0], 1.0);
    EXPECT_EQ(data->statesDerivatives[0], 2.0);
    EXPECT_EQ(data->algebraics[U], 3.0);
    EXPECT_EQ(data->algebraics[T0], 7.0);
}

TEST_F(Events, StoreLastEventTakesTheSnapshot) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->time = 1.25;
    data->states[0] = 1.0;
    data->statesDerivatives[0] = 2.0;
    data->algebraics[TRIG] = 3.0;
    // Time relations asked between events are evaluated at this lastEventTime, so it has to be
    // stored once an event has been handled.
    storeLastEvent();
    EXPECT_EQ(data->lastEventTime, 1.25);
    EXPECT_EQ(data->lastEventStates[0], 1.0);
    EXPECT_EQ(data->lastEventStatesDerivatives[0], 2.0);
    EXPECT_EQ(data->lastEventAlgebraics[TRIG], 3.0);
}

TEST_F(Events, OldValuesSaveAndBinary) {
    ScriptedRun run;
    sim_DATA* data = run.data;
    data->oldStates[0] = 1.5;
    data->oldAlgebraics2[U] = 2.5;
    data->states[0] = 9.0;
    double other = 4.0;
    EXPECT_EQ(old(&data->states[0]), 1.5);
    EXPECT_EQ(old2(&data->algebraics[U]), 2.5);
    // An address outside the run's data gives 0.0, unlike pre, which returns the variable's own
    // value.
    EXPECT_EQ(old(&other), 0.0);
    data->inInitialization = 1;
    // During initialization old returns the current value, 9.0, and not the stored 1.5.
    EXPECT_EQ(old(&data->states[0]), 9.0);

    logEvents(LOG_DEBUG);
    data->algebraics[T0] = 0.5;
    testing::internal::CaptureStdout();
    save(data->algebraics[T0]);
    // binary writes 32 digits, highest bit first, without a newline, so the two outputs run
    // together. 5 ends in 101, and -1 is all ones in two's complement.
    binary(5);
    binary(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[EVENT]: save T0 = 0.5, from previous 0\n"
              "00000000000000000000000000000101"
              "11111111111111111111111111111111");
    EXPECT_EQ(y_saved[T0], 0.5);
}

TEST_F(Events, DeactivatingTimeEventsEvaluatesAsAClosingPassAndRestores) {
    long seenPhase = -1, seenInit = -1;
    int seenReached = -1;
    scripted_unit::ode = [&] {
        seenPhase = localData->eventIterationPhase;
        seenInit = localData->inInitialization;
        seenReached = reachedEvent;
        // These values stand for side effects of the evaluation. The checks below require the old
        // state and algebraic values back.
        localData->states[0] = 100.0;
        localData->algebraics[U] = 100.0;
        return 0;
    };
    ScriptedRun run;
    run.data->inInitialization = 1;
    run.data->states[0] = 1.0;
    deactivateTimeEvents();
    // In phase 2 sample() neither fires nor queues, so this evaluation cannot start a clock tick.
    EXPECT_EQ(seenPhase, 2);
    EXPECT_EQ(seenInit, 0);
    EXPECT_EQ(seenReached, 0);
    EXPECT_EQ(reachedEvent, 1);
    EXPECT_EQ(run.data->inInitialization, 1);
    EXPECT_EQ(run.data->states[0], 1.0);
    EXPECT_EQ(run.data->algebraics[U], 0.0);
}

// The relation out = (in >= 0.3) changes somewhere in (0, 1) along x0 -> x1.
void threshold(double* in, double* out) { out[0] = in[0] >= 0.3 ? 1.0 : 0.0; }

TEST_F(Events, MixedSystemStepStopsBeforeTheRelationChanges) {
    ScriptedRun run;
    double x0[1] = {0.0}, x1[1] = {1.0}, reference[1] = {0.0};
    // The relation is evaluated at the point a fraction theta along x0 to x1 and compared with the
    // reference output. 0.25 still gives 0, while 0.5 is past 0.3 and gives 1.
    EXPECT_TRUE(unchangedRelation(0.25, threshold, x0, x1, reference, 1, 1));
    EXPECT_FALSE(unchangedRelation(0.5, threshold, x0, x1, reference, 1, 1));
    const double theta = determineMixedSystemStepSize(threshold, x0, x1, reference, 1, 1);
    // The result must lie on the unchanged side: strictly below 0.3, where the output still equals
    // the reference, yet within 1e-8 of the change.
    EXPECT_LT(theta, 0.3);
    EXPECT_GT(theta, 0.3 - 1e-8);
    double above[1] = {1.0};  // unchanged everywhere: approaches the full step
    // Both ends are 1.0, so every point gives the reference output. The search only closes in on
    // 1.0, hence the tolerance.
    EXPECT_NEAR(determineMixedSystemStepSize(threshold, x1, x1, above, 1, 1), 1.0, 1e-8);
    run.options.eventHystersisEps = 0.0;  // no lower bound on the step: must still end
    const double fine = determineMixedSystemStepSize(threshold, x0, x1, reference, 1, 1);
    EXPECT_LT(fine, 0.3);
    // With the bound at zero the search has to refine further, to within 1e-12, and still return a
    // point below the change.
    EXPECT_GT(fine, 0.3 - 1e-12);
}

}  // namespace
