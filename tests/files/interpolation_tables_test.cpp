// Interpolation tables through the table functions of model code: values
// inside, on grid points and extrapolated, the events of time tables and
// their values by event phase, the registries, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"
#include "files/tables.h"
#include "tests/fixtures/scratch_directory.h"
#include "tests/fixtures/scripted_run.h"

using scripted_unit::drainTimeEvents;
using scripted_unit::ScriptedRun;

namespace {

// Extrapolation codes as the table functions take them. Outside the table, kHold gives the nearest
// end value, kLinear continues the end segment and kPeriodic repeats the table.
constexpr int kHold = 0;
constexpr int kLinear = 1;
constexpr int kPeriodic = 2;

class Tables : public ::testing::Test {
protected:
    void SetUp() override {
        run.options.start = 0.0;
        run.options.stop = 5.0;
    }
    void TearDown() override {
        qzClearUpTables();
        erroneousTables.clear();
    }
    std::string write(const std::string& name, const std::string& content) { return scratch.write(name, content); }
    // The value of column 2 at t, inside a time event in the given phase
    // (phase < 0: outside events).
    double atEvent(int id, double t, int phase) {
        reachedTimeEvent = phase >= 0 ? 1 : 0;
        nextTimeEvent = t;
        run.data->eventIterationPhase = phase >= 0 ? phase : 0;
        const double value = qzTableTimeIpo(id, 2, t);
        reachedTimeEvent = 0;
        run.data->eventIterationPhase = 0;
        return value;
    }
    // Runs through the time events as the step planner does: each queued
    // time in turn becomes the run's time and the table is asked there at
    // the event, before and after its jump. The times reached, at most
    // limit of them.
    std::vector<double> eventsReached(int id, size_t limit = 1000) {
        std::vector<double> reached;
        while (!TimeEventQueueEmpty() && reached.size() < limit) {
            const double t = TimeEventQueueTop();
            TimeEventQueuePop();
            run.data->time = t;
            atEvent(id, t, 0);
            atEvent(id, t, 1);
            reached.push_back(t);
        }
        return reached;
    }
    // How many times wait in the queue (taken out and put back).
    static size_t queueLength() {
        const std::vector<double> queued = drainTimeEvents();
        for (double t : queued) AddTimeEvent(t);
        return queued.size();
    }
    std::string errorsOf(const std::function<void()>& action) {
        testing::internal::CaptureStderr();
        action();
        return testing::internal::GetCapturedStderr();
    }

    ScriptedRun run;
    ScratchDirectory scratch;
};

// (time, value) rows with a jump at 1.
const double kJumpTable[] = {0, 0, 1, 1, 1, 2, 2, 3};

TEST_F(Tables, TimeTableJumpIsATimeEventWithTheValueByPhase) {
    const int id = qzTableTimeIni(0.0, 0.0, 1, kHold, "NoName", "NoName", kJumpTable, 4, 2);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(drainTimeEvents(), std::vector<double>{1.0});

    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 1.0), 1.0);  // the left limit before the event
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 1.5), 2.5);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 1, 1.5), 1.5);  // column 1 is the time itself
    EXPECT_DOUBLE_EQ(atEvent(id, 1.0, 0), 1.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 1.0, 1), 2.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 1.0, 2), 2.0);
    // Once the event was handled, a step that starts at the jump starts
    // from the value after it, also when that step ends on a time event.
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 1.0), 2.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 1.0, 0), 2.0);
    EXPECT_DOUBLE_EQ(qzTableTimeTmin(id), 0.0);
    EXPECT_DOUBLE_EQ(qzTableTimeTmax(id), 2.0);
}

TEST_F(Tables, TimeTableStartTimeShiftsTheAxisAndExtrapolates) {
    // The same values at another address, so that a second table with its own ID is created
    // instead of the first being found again.
    const double other[] = {0, 0, 1, 1, 1, 2, 2, 3};
    const int hold = qzTableTimeIni(0.0, 10.0, 1, kHold, "NoName", "NoName", kJumpTable, 4, 2);
    const int linear = qzTableTimeIni(0.0, 10.0, 1, kLinear, "NoName", "NoName", other, 4, 2);
    ASSERT_EQ(hold, 0);
    ASSERT_EQ(linear, 1);
    // The jump at table time 1 moves to 1 + 10 = 11. Both tables have it there, yet the time is
    // listed once, and it is registered although the run stops at 5.
    EXPECT_EQ(drainTimeEvents(), std::vector<double>{11.0});
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(hold, 2, 5.0), 0.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(hold, 2, 20.0), 3.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(hold, 2, 10.5), 0.5);
    // Time 5 is table time -5, where the first segment with slope 1 gives -5. Time 14 is table
    // time 4, where the last segment from (1, 2) to (2, 3) gives 3 + 2 = 5.
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(linear, 2, 5.0), -5.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(linear, 2, 14.0), 5.0);
    EXPECT_DOUBLE_EQ(atEvent(linear, 11.0, 1), 2.0);
    // Stored times, without the start time.
    EXPECT_DOUBLE_EQ(qzTableTimeTmin(hold), 0.0);
    EXPECT_DOUBLE_EQ(qzTableTimeTmax(hold), 2.0);
}

TEST_F(Tables, LinearExtrapolationNextToAJumpHolds) {
    // The first two rows share time 0, so the first segment has no slope to extend and the value
    // before the table stays at 1. At the other end the slope from (0, 2) to (1, 3) is 1, which
    // gives 4 at time 2.
    const double table[] = {0, 1, 0, 2, 1, 3};
    const int id = qzTableTimeIni(0.0, 0.0, 1, kLinear, "NoName", "NoName", table, 3, 2);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, -1.0), 1.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 2.0), 4.0);
}

TEST_F(Tables, PeriodicTimeTableRegistersItsBoundariesInsideTheRun) {
    const double table[] = {0, 0, 1, 10, 2, 20};
    const int id = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", table, 3, 2);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 0.0), 0.0);  // the run's start
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 3.0), 10.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 3.5), 15.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, -1.0), 10.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 1001.5), 15.0);
    // A boundary outside events: the last row's value, without recursion.
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 2.0), 20.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 6.0), 20.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 5.0), 10.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 4.0, 0), 20.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 4.0, 1), 0.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 4.0), 0.0);  // after the handled event
    // Also while the step from there is planned to end on the next event.
    EXPECT_DOUBLE_EQ(atEvent(id, 4.0, 0), 0.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 2.0, 0), 20.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 2.0, 1), 0.0);
    // One period's boundary at a time, the next once the run reaches it.
    EXPECT_EQ(TimeEventQueueTop(), 2.0);
    EXPECT_EQ(eventsReached(id), (std::vector<double>{2.0, 4.0}));
}

TEST_F(Tables, PeriodicTimeTableRepeatsItsJumps) {
    const int id = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", kJumpTable, 4, 2);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 2.5), 0.5);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 3.0), 1.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 3.0, 0), 1.0);
    EXPECT_DOUBLE_EQ(atEvent(id, 3.0, 1), 2.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 3.5), 2.5);
    EXPECT_EQ(eventsReached(id), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0}));
}

// A jump at a period boundary belongs to it: before the boundary the value
// is the one before any jump at the table's last time, from it on the one
// after every jump at its first time.
TEST_F(Tables, APeriodBoundaryWithAJumpGoesOnFromTheValueAfterIt) {
    run.options.stop = 9.0;
    const double jumpFirst[] = {0, 0, 0, 1, 1, 2, 2, 3};
    const int first = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", jumpFirst, 4, 2);
    const double jumpLast[] = {0, 0, 1, 2, 2, 3, 2, 5};
    const int last = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", jumpLast, 4, 2);
    for (double boundary : {2.0, 4.0, 6.0}) {
        SCOPED_TRACE(boundary);
        EXPECT_DOUBLE_EQ(atEvent(first, boundary, 0), 3.0);
        EXPECT_DOUBLE_EQ(atEvent(first, boundary, 1), 1.0);
        EXPECT_DOUBLE_EQ(qzTableTimeIpo(first, 2, boundary), 1.0);  // after the handled event
        EXPECT_DOUBLE_EQ(qzTableTimeIpo(first, 2, boundary + 0.5), 1.5);
        EXPECT_DOUBLE_EQ(atEvent(last, boundary, 0), 3.0);
        EXPECT_DOUBLE_EQ(atEvent(last, boundary, 1), 0.0);
        EXPECT_DOUBLE_EQ(qzTableTimeIpo(last, 2, boundary), 0.0);
        EXPECT_DOUBLE_EQ(qzTableTimeIpo(last, 2, boundary + 0.5), 1.0);
    }
    // A boundary the run never met as an event: the value before it; the
    // run's start on a boundary: the value after it.
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(first, 2, 8.0), 3.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(last, 2, 8.0), 3.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(first, 2, 0.0), 1.0);
}

TEST_F(Tables, PeriodicTableWithoutAPositivePeriodHolds) {
    // First and last time are equal, so the period is 0 and times cannot be wrapped. The table
    // holds its end values instead: 5 before the jump and 7 after it.
    const double flat[] = {1, 5, 1, 7};
    const int id = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", flat, 2, 2);
    EXPECT_EQ(drainTimeEvents(), std::vector<double>{1.0});  // the jump, no periodic copies
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 0.0), 5.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 3.0), 7.0);
    // A single row has no period either; its value applies at every time and it registers no
    // event.
    const double single[] = {1, 4};
    const int one = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", single, 1, 2);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(one, 2, 9.0), 4.0);
    EXPECT_TRUE(TimeEventQueueEmpty());
}

TEST_F(Tables, PeriodicTablesStartFromThePeriodThatHoldsTheRunsStart) {
    // Started at 10, the table's copies reach back into the run from 3 on.
    run.options.start = 3.5;
    run.options.stop = 8.0;
    run.data->time = 3.5;
    const int id = qzTableTimeIni(0.0, 10.0, 1, kPeriodic, "NoName", "NoName", kJumpTable, 4, 2);
    EXPECT_EQ(eventsReached(id), (std::vector<double>{4.0, 5.0, 6.0, 7.0}));
    // A run that leaves out boundaries (no lookup at them) goes on from the
    // period that holds its time.
    qzClearUpTables();
    run.data->time = 3.5;
    const int again = qzTableTimeIni(0.0, 10.0, 1, kPeriodic, "NoName", "NoName", kJumpTable, 4, 2);
    drainTimeEvents();
    run.data->time = 6.25;
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(again, 2, 6.25), 0.25);
    EXPECT_EQ(eventsReached(again), (std::vector<double>{7.0}));
    // Fine periods are not refused: 833,333 boundaries and as many jumps in
    // a run of 5 s, one period's registered at a time.
    run.options.start = 0.0;
    run.options.stop = 5.0;
    run.data->time = 0.0;
    const double fine[] = {0, 0, 3e-6, 1, 3e-6, 2, 6e-6, 3};
    EXPECT_EQ(errorsOf([&] {
                  const int id = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", fine, 4, 2);
                  EXPECT_NE(id, -1);
                  const std::vector<double> reached = eventsReached(id, 6);
                  ASSERT_EQ(reached.size(), 6u);
                  for (size_t i = 0; i < reached.size(); ++i) EXPECT_NEAR(reached[i], 3e-6 * (i + 1), 1e-18);
              }),
              "");
}

// A jump copy on the stop time is within the run, even though the period
// that holds it starts there and is never reached; a period boundary on the
// stop time is not (boundaries lie strictly inside the run).
TEST_F(Tables, APeriodicJumpCopyOnTheStopTimeIsAnEvent) {
    run.options.start = 0.5;
    run.options.stop = 40.0;
    run.data->time = 0.5;
    // Each period starts with a jump: its copies at 2, 4, ..., 40.
    const double jumpFirst[] = {0, 0, 0, 1, 1, 2, 2, 3};
    const int id = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", jumpFirst, 4, 2);
    std::vector<double> copies;
    for (int k = 1; k <= 20; ++k) copies.push_back(2.0 * k);
    EXPECT_EQ(eventsReached(id), copies);
    // The jump at 1 of each period of 2: the copies 1 to 39 and the
    // boundaries 2 to 38.
    qzClearUpTables();
    run.data->time = 0.5;
    const int inside = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", kJumpTable, 4, 2);
    std::vector<double> expected;
    for (int k = 1; k < 40; ++k) expected.push_back(k);
    EXPECT_EQ(eventsReached(inside), expected);
}

TEST_F(Tables, AHundredKilohertzSquareWaveOverTenMillionPeriods) {
    // +1 for the first half of each 10 us period, -1 for the second: ten
    // million periods in a run of 100 s, two events in each.
    constexpr double kPeriod = 1e-5;
    run.options.stop = 1e7 * kPeriod;
    const double square[] = {0, 1, kPeriod / 2, 1, kPeriod / 2, -1, kPeriod, -1};
    const int id = qzTableTimeIni(0.0, 0.0, 1, kPeriodic, "NoName", "NoName", square, 4, 2);
    ASSERT_EQ(id, 0);
    const double edgeTolerance = 1e-9;
    // Stretches of the run at its start, middle and end: every jump and
    // boundary is reached in turn, and only the next ones wait in the queue.
    for (double from : {0.0, 50.0, 100.0 - 1000 * kPeriod}) {
        run.data->time = from;
        qzTableTimeIpo(id, 2, from);
        while (!TimeEventQueueEmpty() && TimeEventQueueTop() <= from) TimeEventQueuePop();
        double previous = from;
        size_t reached = 0;
        while (!TimeEventQueueEmpty() && reached < 2000) {
            EXPECT_LE(queueLength(), 2u);
            const double t = TimeEventQueueTop();
            TimeEventQueuePop();
            run.data->time = t;
            const double halves = std::round(t / (kPeriod / 2));
            ASSERT_NEAR(t, halves * kPeriod / 2, edgeTolerance) << "after " << previous;
            ASSERT_LE(t - previous, kPeriod / 2 + edgeTolerance) << "an event left out after " << previous;
            const bool boundary = std::fmod(halves, 2.0) == 0.0;
            EXPECT_EQ(atEvent(id, t, 0), boundary ? -1.0 : 1.0) << t;
            EXPECT_EQ(atEvent(id, t, 1), boundary ? 1.0 : -1.0) << t;
            previous = t;
            ++reached;
        }
        EXPECT_EQ(reached, from < 99.0 ? 2000u : 1999u) << "from " << from;  // the stop time is no event
    }
    EXPECT_TRUE(TimeEventQueueEmpty());
    // Values at times spread over the run, away from the edges.
    run.data->time = 0.0;
    for (int i = 1; i < 1000; ++i) {
        const double t = 0.1 * i + 0.37 * kPeriod;
        const double phase = std::fmod(t, kPeriod) / kPeriod;
        EXPECT_EQ(qzTableTimeIpo(id, 2, t), phase < 0.5 ? 1.0 : -1.0) << t;
    }
}

TEST_F(Tables, UnknownExtrapolationIsZeroOutsideTheRange) {
    // Code 7 is none of the three known ones. Creation still succeeds and values inside the table
    // are interpolated as usual.
    const int id = qzTableTimeIni(0.0, 0.0, 1, 7, "NoName", "NoName", kJumpTable, 4, 2);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, -1.0), 0.0);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(qzTableTimeIpo(id, 2, 3.0), 0.0);
}

TEST_F(Tables, OneDimensionalTableInterpolatesAndExtrapolatesLinearly) {
    const double line[] = {0, 0, 1, 2};
    const int id = qzTableIni1(1, "NoName", "NoName", line, 2, 2);
    EXPECT_DOUBLE_EQ(qzTableIpo1(id, 2, 2.0), 4.0);
    EXPECT_DOUBLE_EQ(qzTableIpo1(id, 2, -1.0), -2.0);
    EXPECT_DOUBLE_EQ(qzTableIpo1(id, 2, 0.25), 0.5);

    // u, then two value columns.
    const double table[] = {0, 0, 5, 1, 2, 5, 3, 0, 1};
    const int other = qzTableIni1(1, "NoName", "NoName", table, 3, 3);
    EXPECT_EQ(other, 1);
    EXPECT_DOUBLE_EQ(qzTableIpo1(other, 2, 1.0), 2.0);  // a grid point
    // Columns are counted from 1, with the grid in column 1. Between u = 1 and u = 3 column 2
    // falls from 2 to 0, which gives 1 at u = 2 and, with slope -1 continued, -1 at u = 4.
    EXPECT_DOUBLE_EQ(qzTableIpo1(other, 2, 2.0), 1.0);
    EXPECT_DOUBLE_EQ(qzTableIpo1(other, 2, 4.0), -1.0);
    EXPECT_DOUBLE_EQ(qzTableIpo1(other, 3, 2.0), 3.0);
    EXPECT_DOUBLE_EQ(qzTableIpo1(other, 3, -1.0), 5.0);
}

TEST_F(Tables, TwoDimensionalTableIsBilinear) {
    // Grids u1 = (0, 1), u2 = (0, 1); the values are 2 u1 + u2.
    const double plane[] = {-1, 0, 1, 0, 0, 1, 1, 2, 3};
    const int id = qzTableIni2(1, "NoName", "NoName", plane, 3, 3);
    EXPECT_DOUBLE_EQ(qzTableIpo2(id, 0.5, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(qzTableIpo2(id, 1.0, 0.0), 2.0);
    // Both coordinates lie outside, and the corner cell is continued in both directions: 2 * 2 - 1
    // = 3, and below 2 * -1 + 3 = 1.
    EXPECT_DOUBLE_EQ(qzTableIpo2(id, 2.0, -1.0), 3.0);
    EXPECT_DOUBLE_EQ(qzTableIpo2(id, -1.0, 3.0), 1.0);

    // Grids u1 = (0, 1, 3), u2 = (0, 2, 3); values u1 u2 + u1: exact within
    // every cell, so the cell search is checked.
    std::vector<double> grid = {-1, 0, 2, 3};
    for (double u1 : {0.0, 1.0, 3.0}) {
        grid.push_back(u1);
        for (double u2 : {0.0, 2.0, 3.0}) grid.push_back(u1 * u2 + u1);
    }
    const int bigger = qzTableIni2(1, "NoName", "NoName", grid.data(), 4, 4);
    // Mixes points on grid lines, including the last ones, with points between them: (2, 2.5)
    // gives 2 * 2.5 + 2 = 7.
    for (double u1 : {0.5, 1.0, 2.0, 3.0})
        for (double u2 : {0.5, 2.0, 2.5, 3.0}) EXPECT_DOUBLE_EQ(qzTableIpo2(bigger, u1, u2), u1 * u2 + u1);
}

TEST_F(Tables, TwoDimensionalTablesWithASingleGridPoint) {
    // The grids are u1 = (1) and u2 = (1) with the value 7. Without a second point in either
    // direction there is no slope, so the value is constant everywhere.
    const double single[] = {0, 1, 1, 7};
    EXPECT_DOUBLE_EQ(qzTableIpo2(qzTableIni2(1, "NoName", "NoName", single, 2, 2), 5.0, -5.0), 7.0);
    // One u1 grid point: constant in u1, linear in u2.
    const double row[] = {-1, 0, 1, 5, 10, 20};
    const int alongU2 = qzTableIni2(1, "NoName", "NoName", row, 2, 3);
    EXPECT_DOUBLE_EQ(qzTableIpo2(alongU2, 99.0, 0.5), 15.0);
    // One u2 grid point: linear in u1.
    const double column[] = {-1, 0, 0, 10, 1, 20};
    const int alongU1 = qzTableIni2(1, "NoName", "NoName", column, 3, 2);
    EXPECT_DOUBLE_EQ(qzTableIpo2(alongU1, 0.25, 99.0), 12.5);
}

TEST_F(Tables, IniFindsTheSameTableAgainAndClearingStartsAfresh) {
    // Two arrays with equal contents. A table is recognised by its array and not by the values in
    // it, so copy gets an ID of its own.
    const double line[] = {0, 0, 1, 2};
    const double copy[] = {0, 0, 1, 2};
    EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", line, 2, 2), 0);
    EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", line, 2, 2), 0);
    EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", copy, 2, 2), 1);
    const double square[] = {-1, 0, 0, 3};
    EXPECT_EQ(qzTableIni2(1, "NoName", "NoName", square, 2, 2), 0);  // registries are per kind
    EXPECT_EQ(interpolationTables1d.size(), 2u);
    qzClearUpTables();
    EXPECT_TRUE(interpolationTables1d.empty());
    EXPECT_TRUE(interpolationTables2d.empty());
    // IDs restart at 0 after clearing, so an ID kept from before may then belong to a different
    // table.
    EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", copy, 2, 2), 0);
}

TEST_F(Tables, AFailedCreationGivesMinusOneAndIsNotTriedAgain) {
    // The grid value 1 occurs twice. A time table takes this as a jump, but here the grid must
    // increase strictly.
    const double repeated[] = {0, 0, 1, 1, 1, 2};
    EXPECT_EQ(errorsOf([&] { EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", repeated, 3, 2), -1); }),
              "[error]: The grid values (first column) are not strict monotonically increasing in interpolation "
              "table NoName.\n");
    // The failed key is remembered, so the second attempt returns -1 at once and the message does
    // not appear again at each evaluation of the model.
    EXPECT_EQ(errorsOf([&] { EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", repeated, 3, 2), -1); }), "");
    EXPECT_EQ(erroneousTables.size(), 1u);
    EXPECT_TRUE(interpolationTables1d.empty());
    qzClearUpTables();
    EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", repeated, 3, 2), -1);  // the key survives clearing

    // The u1 grid has a single value and is fine; the u2 grid in the first row is (1, 1) and
    // causes the refusal.
    const double badRow[] = {0, 1, 1, 0, 1, 2};
    EXPECT_EQ(errorsOf([&] { EXPECT_EQ(qzTableIni2(1, "NoName", "NoName", badRow, 2, 3), -1); }),
              "[error]: The grid values (first column and first row) are not strict monotonically increasing in "
              "interpolation table NoName.\n");
    // A single row holds only the u2 grid, with no u1 value and no data.
    const double line[] = {0, 1, 2};
    EXPECT_EQ(errorsOf([&] { EXPECT_EQ(qzTableIni2(1, "NoName", "NoName", line, 1, 3), -1); }),
              "[error]: Insufficient data in interpolation table NoName.\n");
    // Keys are shared by the kinds: another array for another failure.
    const double other[] = {0, 1, 2};
    EXPECT_EQ(errorsOf([&] { EXPECT_EQ(qzTableIni1(1, "NoName", "NoName", other, -1, 3), -1); }),
              "[error]: Invalid size of interpolation table NoName.\n");
}

TEST_F(Tables, BadIDsAndIndicesAreReportedOnlyDuringAcceptedSteps) {
    const double line[] = {0, 0, 1, 2};
    const double copy[] = {0, 0, 1, 2};
    qzTableIni1(1, "NoName", "NoName", line, 2, 2);
    qzTableIni1(1, "NoName", "NoName", copy, 2, 2);
    // Outside accepted steps a bad ID quietly gives 0.
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIpo1(7, 2, 0.5), 0.0); }), "");
    acceptedStep = 1;
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIpo1(7, 2, 0.5), 0.0); }),
              "[error]: In vylTableIpo1, tableID 7 is not a valid table ID.\nThere are currently 2 tables "
              "allocated.\n");
    // For these two lookups the ID -1, which a failed creation returns, stays silent even in an
    // accepted step. The time table's Tmin and Tmax below do report it.
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIpo1(-1, 2, 0.5), 0.0); }), "");
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIpo2(-1, 0.5, 0.5), 0.0); }), "");
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableTimeIpo(0, 2, 0.5), 0.0); }),
              "[error]: In vylTableTimeIpo, tableID 0 is not a valid table ID.\nThere are currently 0 tables "
              "allocated.\n");
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIpo2(3, 0.5, 0.5), 0.0); }),
              "[error]: In vylTableIpo2, tableID 3 is not a valid table ID.\nThere are currently 0 tables "
              "allocated.\n");
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableTimeTmax(-1), 0.0); }),
              "[error]: In vylTableTimeTmax, tableID -1 is not a valid table ID.\nThere are currently 0 tables "
              "allocated.\n");
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableTimeTmin(-1), 0.0); }),
              "[error]: In vylTableTimeTmin, tableID -1 is not a valid table ID.\nThere are currently 0 tables "
              "allocated.\n");
    // Column 3 of a table with two columns is index 2 in the messages. Interpolation reads the
    // rows on both sides of 0.5, so the error appears twice.
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIpo1(0, 3, 0.5), 0.0); }),
              "[error]: Indexing out of data with data[0, 2]\nnRows = 2 nCols = 2\n"
              "[error]: Indexing out of data with data[1, 2]\nnRows = 2 nCols = 2\n");
    // This is a global, so it is set back before the test ends.
    acceptedStep = 0;
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIpo1(0, 3, 0.5), 0.0); }), "");
}

TEST_F(Tables, FileTablesAreReadFromTextAndMatFiles) {
    // The wanted table is the second in the file, so the reader has to pass over "other" first.
    // Between (0, 1) and (2, 5) the value at 1 is 3.
    const std::string text = write("tables.txt", "#1\ndouble other(1,2)\n0 0\ndouble speed(2,2)\n0 1\n2 5\n");
    const int fromText = qzTableIni1(1, "speed", text.c_str(), nullptr, 0, 0);
    ASSERT_EQ(fromText, 0);
    EXPECT_DOUBLE_EQ(qzTableIpo1(fromText, 2, 1.0), 3.0);

    const std::string mat = scratch.path("tables.mat");
    {
        matfile::MATFile file(mat);
        file.open(matfile::MATFile::OPEN_CREATE);
        const double plane[] = {-1, 0, 1, 0, 0, 2, 1, 1, 3};  // column-major: 2 u1 + u2
        file.writeMatrixToFile<double>("plane", 3, 3, plane);
        // The file is closed so that its content is complete before the table function opens it.
        file.close();
    }
    const int fromMat = qzTableIni2(1, "plane", mat.c_str(), nullptr, 0, 0);
    ASSERT_EQ(fromMat, 0);
    EXPECT_DOUBLE_EQ(qzTableIpo2(fromMat, 0.5, 0.5), 1.5);

    // Either name "NoName" takes the caller's array.
    const double line[] = {0, 0, 1, 2};
    EXPECT_DOUBLE_EQ(qzTableIpo1(qzTableIni1(1, "speed", "NoName", line, 2, 2), 2, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(qzTableIpo1(qzTableIni1(1, "NoName", text.c_str(), line, 2, 2), 2, 0.5), 1.0);
}

TEST_F(Tables, FileTablesThatCannotBeReadAreRefused) {
    // The extension is compared with its case, so ".MAT" is refused, and a name that consists of
    // nothing but an extension is refused as well.
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIni1(1, "t", "table.MAT", nullptr, 0, 0), -1); }),
              "[error]: Unsupported file extension. File name must end with .mat, .txt, or .csv. Specified file "
              "name was table.MAT\n");
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIni1(1, "t", ".txt", nullptr, 0, 0), -1); }),
              "[error]: Unsupported file extension. File name must end with .mat, .txt, or .csv. Specified file "
              "name was .txt\n");
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableIni1(1, "t", "table.csv", nullptr, 0, 0), -1); }),
              "[error]: Reading interpolation data from a CSV file is not implemented yet.\n");
    // A relative name is looked for in the model's directory.
    EXPECT_EQ(errorsOf([] { EXPECT_EQ(qzTableTimeIni(0, 0, 1, 0, "t", "table.txt", nullptr, 0, 0), -1); }),
              std::string("[error]: Failed to open file ") + model_dir + "/table.txt.\n");
    // The file can be read, but its grid repeats 0. Tables from files go through the same grid
    // check as arrays, and the message names the table and not the file.
    const std::string text = write("tables.txt", "#1\ndouble speed(2,2)\n0 1\n0 5\n");
    EXPECT_EQ(errorsOf([&] { EXPECT_EQ(qzTableIni1(1, "speed", text.c_str(), nullptr, 0, 0), -1); }),
              "[error]: The grid values (first column) are not strict monotonically increasing in interpolation "
              "table speed.\n");
    // Each of the five calls left a key of its own, although four of them use the table name "t",
    // so the file name is part of what tells them apart.
    EXPECT_EQ(erroneousTables.size(), 5u);
    EXPECT_TRUE(interpolationTables1d.empty());
    EXPECT_TRUE(interpolationTablesTime.empty());
}

}  // namespace
