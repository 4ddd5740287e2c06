// The planner and the event iteration driven together, as the main loop
// drives them, over a pulse model: a sample clock (start S, period P) sets
// T0 at each instant, the pulse u is 1 from T0 until time >= T0 + W (found
// by a zero crossing through the shared helper), and x' = u. An exact
// "solver" integrates x and locates the crossing, so every pass end, event
// and the final x follow from the clock by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/model_helpers.h"
#include "runtime/relations.h"
#include "runtime/simulation_events.h"
#include "runtime/solver_interface.h"
#include "runtime/solver_utils.h"
#include "runtime/time_event_queue.h"
#include "tests/fixtures/scripted_run.h"

namespace {

using scripted_unit::ScriptedRun;

constexpr long U = 0, T0 = 1;
constexpr double S = 0.25, P = 0.5, W = 0.48, H = 0.1;

struct Trace {
    std::vector<double> passEnds;
    std::vector<double> events;
    std::vector<double> sampleInstants;  // times at which the clock set T0
};

class PulseLoop : public ::testing::Test {
protected:
    void SetUp() override {
        scripted_unit::reset();
        scripted_unit::layout.nStates = 1;
        scripted_unit::layout.nAlgebraic = 2;
        scripted_unit::layout.nHelpVars = 1;
        scripted_unit::layout.nZeroCrossing = 1;
        var_attr[1 + T0] = VAR_ATTR_DISCRETE;
        scripted_unit::ode = [this] {
            sim_DATA* d = localData;
            double* a = d->algebraics;
            if (d->discreteCall == 1) {
                d->helpVars[0] = sample(S, P, 1);
                if (edge(d->helpVars[0])) {
                    a[T0] = d->time;
                    trace.sampleInstants.push_back(d->time);
                }
            }
            const bool beforeStart = lessThanTime(d->time, S);
            const double ended = snapshotRelation(greaterThanEqual, [] { return localData->time; },
                                                  [] { return localData->algebraics[T0] + W; });
            a[U] = (beforeStart || ended != 0.0) ? 0.0 : 1.0;
            d->statesDerivatives[0] = a[U];
            return 0;
        };
        scripted_unit::zeroCrossingBoundary = [](long) { return localData->algebraics[T0] + W; };
    }
    void TearDown() override { scripted_unit::reset(); }

    // Exact integration of x' = u (u is constant between events) up to
    // tout, stopping at the crossing time + eps = T0 + W when it comes first.
    int solve(sim_DATA* data, double tout, long* flags) {
        fortran_integer neq = 1, ng = 1;
        double t = data->time;
        double g[1];
        function_zeroCrossing(&neq, &t, data->states, &ng, g, nullptr, nullptr);
        const double root = data->time + g[0];
        flags[0] = 0;
        double end = tout;
        if (g[0] > 0.0 && root <= tout) {
            end = root;
            flags[0] = 1;
        }
        data->states[0] += data->algebraics[U] * (end - data->time);
        data->time = end;
        return flags[0] ? SOLVE_ROOT_FOUND : SOLVE_TOUT_REACHED;
    }

    void handleEvent(sim_DATA* data, long* flags) {
        data->numberOfEvents += 1;
        reachedEvent = 1;
        timeAtEvent = data->time;
        trace.events.push_back(data->time);
        EventIteration(flags);
        updateZeroCrossingEps();
        saveall();
        reachedTimeEvent = 0;
        reachedEvent = 0;
        storeLastEvent();
        data->emitNow = 1;
    }

    void run(sim_DATA* data, double start, double stop) {
        long flags[1] = {0};
        data->time = start;
        data->lastOutputTime = start;
        data->emitNow = 0;
        data->algebraics[T0] = S;  // the start binding of T0

        data->inInitialization = 1;
        data->eventIterationPhase = 1;
        saveall();
        updateZeroCrossingEps();
        timeAtEvent = data->time;
        reachedEvent = 1;
        EventIteration(flags);
        reachedEvent = 0;
        updateZeroCrossingEps();
        storeLastEvent();
        functionODE();
        storeLastEvent();
        data->inInitialization = 0;

        while (!minEpsFrom(data->time, stop)) {
            bool eventCondition = false;
            while (!eventCondition) {
                const double tout = newTime(data->time, H, stop);
                nextTStop(tout, stop);
                const bool plannedOnTimeEvent = reachedTimeEvent != 0;
                const int result = solve(data, tout, flags);
                functionODE();
                trace.passEnds.push_back(data->time);
                const bool atTimeEvent = plannedOnTimeEvent && minEpsFrom(data->time, nextTimeEvent);
                if (plannedOnTimeEvent && !atTimeEvent) {
                    AddTimeEvent(nextTimeEvent);  // cut short by a crossing: plan it again
                    reachedTimeEvent = 0;
                }
                eventCondition = result == SOLVE_ROOT_FOUND || atTimeEvent || data->time >= stop;
            }
            handleEvent(data, flags);
        }
    }

    static void expectTimes(std::vector<double> actual, std::vector<double> expected) {
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "entry " << i;
    }

    static std::vector<double> gridPoints(int first, int last) {
        std::vector<double> points;
        for (int k = first; k <= last; ++k) points.push_back(k * H);
        return points;
    }

    Trace trace;
};

TEST_F(PulseLoop, ClockFiresAtItsInstantsAndPulsesEndAtTheirCrossings) {
    ScriptedRun scripted;
    sim_DATA* data = scripted.data;
    const double h = scripted.options.eventHystersisEps;
    // Two extra time events Equal to each other: one event, popped together.
    AddTimeEvent(0.35);
    AddTimeEvent(0.2);
    AddTimeEvent(0.35 * (1 + 1e-16));

    run(data, 0.0, 2.0);

    expectTimes(trace.sampleInstants, {0.25, 0.75, 1.25, 1.75});
    // 0.2 lies on the grid and changes nothing, yet it is a time event.
    expectTimes(trace.events, {0.2, 0.25, 0.35, 0.73 + h, 0.75, 1.23 + h, 1.25, 1.73 + h, 1.75, 2.0});

    std::vector<double> ends = gridPoints(1, 20);
    for (double t : {0.25, 0.35, 0.73 + h, 0.75, 1.23 + h, 1.25, 1.73 + h, 1.75}) ends.push_back(t);
    expectTimes(trace.passEnds, ends);

    // Pulses [0.25, 0.73], [0.75, 1.23], [1.25, 1.73] and [1.75, 2.0].
    EXPECT_NEAR(data->states[0], 3 * (W + h) + 0.25, 1e-12);
    EXPECT_TRUE(TimeEventQueueEmpty() || TimeEventQueueTop() > 2.0);
}

TEST_F(PulseLoop, RunStartingAfterTheClockOffItsGridWaitsForTheNextInstant) {
    ScriptedRun scripted;
    sim_DATA* data = scripted.data;
    const double h = scripted.options.eventHystersisEps;
    // Left in the process-wide queue by an earlier run: all before 0.6.
    data->time = 0.0;
    AddTimeEvent(0.1);
    AddTimeEvent(0.45);

    run(data, 0.6, 2.0);

    expectTimes(trace.sampleInstants, {0.75, 1.25, 1.75});
    expectTimes(trace.events, {0.73 + h, 0.75, 1.23 + h, 1.25, 1.73 + h, 1.75, 2.0});
    std::vector<double> ends = gridPoints(7, 20);
    for (double t : {0.73 + h, 0.75, 1.23 + h, 1.25, 1.73 + h, 1.75}) ends.push_back(t);
    expectTimes(trace.passEnds, ends);
    // The pulse of T0 = S is still on at 0.6: [0.6, 0.73], then as above.
    EXPECT_NEAR(data->states[0], (0.73 - 0.6) + 2 * W + 0.25 + 3 * h, 1e-12);
}

}  // namespace
