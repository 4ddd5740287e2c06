// Lookups of tables and input data that start from the interval found last
// give, bit for bit, the values of the plain search from the first row:
// tables of cases (jumps, both ends, extrapolation, periodic folding, time
// events, times at and near zero, grids that fall) and sweeps over many
// inputs in increasing, decreasing and random order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/interval_search.h"
#include "files/simulation_data_input.h"
#include "files/tables.h"
#include "tests/fixtures/scratch_directory.h"
#include "tests/fixtures/scripted_run.h"

using scripted_unit::ScriptedRun;

namespace {

// Runs each lookup twice at the same input, first with the search from the first row and then with
// the cached search, and requires identical bits. Helpers build grids and probe points. The
// fixture puts the run outside events or at an event, and expectSameAsPlain sweeps the probes
// through three orders and three situations. The tests supply time tables, 1-D and 2-D tables,
// periodic tables and input data read from a file. The search mode, the event state and the table
// registries are globals, so the fixture's destructor must put them back for the next test.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Comparing bits is stricter than == in one way and looser in another: 0.0 and -0.0 count as
// different, while two NaN results with the same bits count as equal.
uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inputs at and around the given values: each, its neighbouring
// doubles, the midpoints between neighbours, points beyond both ends, and
// the special values.
std::vector<double> probesAround(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::vector<double> probes = {0.0, -0.0, 1e-300, -1e-300, 1e-17, -1e-17, 3e-16, kNaN, kInf, -kInf};
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // The neighbouring doubles catch an interval test that uses < where the other search uses
        // <=, which a coarser probe would miss.
        probes.insert(probes.end(), {v, std::nextafter(v, kInf), std::nextafter(v, -kInf)});
        if (i > 0) probes.push_back(0.5 * (values[i - 1] + v));
    }
    if (!values.empty()) {
        // The added 1.0 keeps the span positive when all values are equal. Points {1, 1, 1} give a
        // span of 1, so k = 7.5 still probes -6.5 and 8.5, beyond both ends.
        const double span = values.back() - values.front() + 1.0;
        for (double k : {0.25, 1.0, 7.5, 1e6}) {
            probes.push_back(values.front() - k * span);
            probes.push_back(values.back() + k * span);
        }
    }
    return probes;
}

// The probes in increasing, decreasing and a random order.
std::vector<std::vector<double>> inThreeOrders(std::vector<double> probes) {
    std::vector<double> increasing;
    // NaN has no place in the ordering std::sort needs, so the two sorted sweeps leave it out. It
    // is probed in the shuffled order alone.
    for (double p : probes)
        if (!std::isnan(p)) increasing.push_back(p);
    std::sort(increasing.begin(), increasing.end());
    std::vector<double> decreasing(increasing.rbegin(), increasing.rend());
    // A fixed seed repeats the same shuffle on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 random(20240531);
    std::shuffle(probes.begin(), probes.end(), random);
    return {increasing, decreasing, probes};
}

// size rising values from first: steps of random length, some of them 0
// when repeats is set (the jumps of a time vector).
std::vector<double> randomGrid(size_t size, double first, bool repeats, unsigned seed) {
    // The first value is always there, so the result has at least one element. Without repeats
    // each step is at least 0.001, which gives the strictly rising grid that qzTableIni1 demands;
    // it refuses equal neighbours with -1.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(0.001, 1.0);
    std::bernoulli_distribution repeat(repeats ? 0.1 : 0.0);
    std::vector<double> grid = {first};
    while (grid.size() < size) grid.push_back(repeat(random) ? grid.back() : grid.back() + step(random));
    return grid;
}

// (grid, value) rows of a table over the grid, with one value column.
std::vector<double> rowsOver(const std::vector<double>& grid) {
    std::vector<double> rows;
    // The values do not lie on one straight line. If they did, a wrongly chosen interval would
    // still extrapolate to about the right value and the error could stay hidden. The grid {0, 1}
    // becomes the flat rows {0, 0, 1, sin(3) + 0.1}.
    for (size_t i = 0; i < grid.size(); ++i) rows.insert(rows.end(), {grid[i], std::sin(3.0 * i) + 0.1 * i});
    return rows;
}

// Where a lookup is made: outside time events, or at one in the given
// event iteration phase (input data: with discreteCall set in phase 1).
struct Situation {
    const char* name;
    int phase;  // -1: outside events
};
const Situation kSituations[] = {{"outside events", -1}, {"at an event in phase 0", 0}, {"at an event in phase 1", 1}};

class CachedLookup : public ::testing::Test {
protected:
    CachedLookup() {
        scripted_unit::reset();
        scripted_unit::layout.nInputVars = 3;
        // These names must match the matrices written by the input data test: u has its own block,
        // while w[1] and w[2] are the two value columns of the block w.
        input_names[0] = "u";
        input_names[1] = "w[1]";
        input_names[2] = "w[2]";
        run = std::make_unique<ScriptedRun>();
        run->options.start = 0.0;
        run->options.stop = 10.0;
    }
    // Also runs when an ASSERT ends a test early. erroneousTables needs its own clearing because
    // its keys survive qzClearUpTables, and a key left there makes a later creation with it fail
    // without a message.
    ~CachedLookup() override {
        intervalSearchMode = IntervalSearchMode::Cached;
        qzClearUpTables();
        erroneousTables.clear();
        SIM_OPTIONS none;
        readDataInputFile(&none);
        run.reset();
        scripted_unit::reset();
    }

    // Setting nextTimeEvent to t puts the event exactly on the probed time, so the value before or
    // after a jump is chosen by the phase. discreteCall is set in phase 1 alone.
    void enter(const Situation& situation, double t) {
        reachedTimeEvent = situation.phase >= 0 ? 1 : 0;
        nextTimeEvent = t;
        run->data->eventIterationPhase = situation.phase >= 0 ? situation.phase : 0;
        run->data->discreteCall = situation.phase == 1 ? 1 : 0;
    }
    void leave() {
        reachedTimeEvent = 0;
        run->data->eventIterationPhase = 0;
        run->data->discreteCall = 0;
    }

    // The lookup under the plain search, then under the cached one, at
    // every probe of every order in every situation.
    template <typename Lookup>
    void expectSameAsPlain(const std::string& what, const std::vector<double>& probes, Lookup lookup) {
        int differences = 0;
        // The order matters because a cached lookup starts from the interval an earlier one found:
        // sorted sweeps move to nearby intervals, the shuffled one jumps far in both directions.
        for (const std::vector<double>& order : inThreeOrders(probes)) {
            for (double x : order) {
                for (const Situation& situation : kSituations) {
                    enter(situation, x);
                    intervalSearchMode = IntervalSearchMode::FromStart;
                    const double plain = lookup(x);
                    intervalSearchMode = IntervalSearchMode::Cached;
                    const double cached = lookup(x);
                    leave();
                    if (bitsOf(plain) == bitsOf(cached)) continue;
                    // Reports the first five differences in detail and goes on counting, so a
                    // broken search does not flood the output and the final check still shows the
                    // total.
                    if (++differences <= 5)
                        ADD_FAILURE() << what << " at " << x << " " << situation.name << ": cached " << cached
                                      << ", plain " << plain;
                }
            }
        }
        EXPECT_EQ(differences, 0) << what;
    }

    std::unique_ptr<ScriptedRun> run;
    ScratchDirectory scratch;
};

struct TimeTableCase {
    const char* what;
    std::vector<double> rows;  // (time, value) pairs
};

TEST_F(CachedLookup, TimeTablesInEveryExtrapolationAndStartTime) {
    const std::vector<TimeTableCase> cases = {
        {"a jump", {0, 0, 1, 1, 1, 2, 2, 3}},
        {"jumps at both ends", {0, 5, 0, 0, 1, 1, 2, 2, 2, 7}},
        {"a time given three times", {0, 0, 1, 1, 1, 2, 1, 3, 2, 4}},
        {"two rows", {0, 1, 1, 2}},
        {"a row at 0 and positive times below the precision", {-1, 0, 0, 1, 1e-300, 2, 1e-17, 3, 1, 4}},
        {"a row at -0", {-2, 0, -0.0, 1, 1e-20, 2, 3, 3}},
        {"rows at 0 only after negative ones", {-3, 1, -1e-17, 2, 0, 3, 0, 4, 2, 5}},
        {"times that fall", {0, 0, 2, 1, 1, 2, 3, 3}},
        {"a time that is not a number", {0, 0, kNaN, 1, 2, 2}},
        {"infinite times", {-kInf, 0, 0, 1, 1, 2, kInf, 3}},
        {"400 rows with jumps", rowsOver(randomGrid(400, -37.5, true, 7))},
    };
    for (const TimeTableCase& c : cases) {
        const int rows = static_cast<int>(c.rows.size() / 2);
        std::vector<double> times;
        for (int i = 0; i < rows; ++i) times.push_back(c.rows[2 * i]);
        // 0 holds the end values, 1 extrapolates linearly and 2 is periodic. 7 is no known kind
        // and gives zero outside the table's range.
        for (int expoType : {0, 1, 2, 7}) {
            for (double startTime : {0.0, 0.5, -3.0}) {
                // Empties the registry so that a table made from the same array under another
                // combination cannot be found again in place of a new one.
                qzClearUpTables();
                const int id =
                    qzTableTimeIni(0.0, startTime, 1, expoType, "NoName", "NoName", c.rows.data(), rows, 2);
                ASSERT_GE(id, 0) << c.what;
                std::vector<double> shifted;
                // The table keeps its times without the start time, but lookups take the shifted
                // ones. A row at 1 is met at 1.5 for start time 0.5 and at -2 for -3, so the
                // probes must be shifted too.
                for (double t : times) shifted.push_back(t + startTime);
                std::ostringstream what;
                what << c.what << ", extrapolation " << expoType << ", start time " << startTime;
                expectSameAsPlain(what.str(), probesAround(shifted),
                                  [id](double t) { return qzTableTimeIpo(id, 2, t); });
            }
        }
    }
}

TEST_F(CachedLookup, OneAndTwoDimensionalTables) {
    const std::vector<std::vector<double>> grids = {
        {0, 1}, {-1, 0, 2}, {-kInf, 0, 1, kInf}, {0, 1e-300, 1e-17, 1}, randomGrid(500, -100.0, false, 11)};
    for (const std::vector<double>& grid : grids) {
        qzClearUpTables();
        const std::vector<double> rows = rowsOver(grid);
        const int id = qzTableIni1(1, "NoName", "NoName", rows.data(), static_cast<int>(grid.size()), 2);
        ASSERT_GE(id, 0);
        expectSameAsPlain("1-D table of " + std::to_string(grid.size()) + " rows", probesAround(grid),
                          [id](double u) { return qzTableIpo1(id, 2, u); });
    }
    const std::vector<double> first = randomGrid(120, -5.0, false, 3);
    const std::vector<double> second = randomGrid(40, 2.0, false, 5);
    // The counts include the header row and column, so 2 means a single grid point, 3 a single
    // interval, and 120 rows hold 119 grid points.
    for (size_t nRows : {2u, 3u, 120u}) {
        for (size_t nCols : {2u, 3u, 40u}) {
            qzClearUpTables();
            // Corner, the second input's grid, then per row the first
            // input's grid point and the values.
            std::vector<double> table = {-1e300};
            table.insert(table.end(), second.begin(), second.begin() + static_cast<long>(nCols - 1));
            for (size_t i = 0; i + 1 < nRows; ++i) {
                table.push_back(first[i]);
                // The table is stored row by row. For 3 x 3 it reads: corner, s0, s1, f0, v00,
                // v01, f1, v10, v11, with s from second and f from first.
                for (size_t j = 0; j + 1 < nCols; ++j) table.push_back(std::cos(0.3 * i) * std::sin(0.7 * j) + i);
            }
            const int id =
                qzTableIni2(1, "NoName", "NoName", table.data(), static_cast<int>(nRows), static_cast<int>(nCols));
            ASSERT_GE(id, 0);
            const auto firstPoints = [](const std::vector<double>& grid, size_t n) {
                return probesAround({grid.begin(), grid.begin() + static_cast<long>(n)});
            };
            const std::vector<double> u1 = firstPoints(first, nRows - 1);
            const std::vector<double> u2 = firstPoints(second, nCols - 1);
            const std::string what = "2-D table of " + std::to_string(nRows) + " x " + std::to_string(nCols);
            // u1 sweeps in the three orders; u2 jumps about with it.
            expectSameAsPlain(what, u1, [&](double x) { return qzTableIpo2(id, x, u2[bitsOf(x) % u2.size()]); });
        }
    }
}

TEST_F(CachedLookup, PeriodicTablesFoldedFarFromTheirPeriod) {
    // The 300 points span roughly 135, so 54321 periods reach about 7.3 million. The stop time
    // lies beyond that.
    run->options.stop = 1e7;
    const std::vector<double> rows = rowsOver(randomGrid(300, 2.0, true, 13));
    // Rows are (time, value) pairs, so the second to last element is the last time.
    const double period = rows[rows.size() - 2] - rows[0];
    const int id = qzTableTimeIni(0.0, 0.25, 1, 2, "NoName", "NoName", rows.data(), 300, 2);
    ASSERT_GE(id, 0);
    std::vector<double> probes;
    for (double k : {-3.0, 0.0, 1.0, 2.0, 1000.0, 54321.0})
        for (size_t i = 0; i < rows.size(); i += 2) {
            const double t = rows[i] + 0.25 + k * period;
            // 0.001 is the smallest step randomGrid draws, so the last probe lies just past the
            // point without skipping a whole longer interval.
            probes.insert(probes.end(), {t, std::nextafter(t, kInf), std::nextafter(t, -kInf), t + 0.001});
        }
    expectSameAsPlain("a periodic table", probes, [id](double t) { return qzTableTimeIpo(id, 2, t); });
}

struct InputDataCase {
    const char* what;
    std::vector<double> times;
};

TEST_F(CachedLookup, InputDataOverRisingAndFallingTimeVectors) {
    const std::vector<double> large = randomGrid(500, -20.0, true, 17);
    std::vector<double> largeFalling(large.rbegin(), large.rend());
    const std::vector<InputDataCase> cases = {
        {"a jump", {0, 1, 1, 2}},
        {"jumps at both ends", {0, 0, 1, 2, 2}},
        {"a point at 0 and positive points below the precision", {-1, 0, 1e-300, 1e-17, 1}},
        {"two points", {0, 4}},
        {"falling points with a jump", {2, 1, 1, 0}},
        {"falling points with jumps at both ends", {3, 3, 2, 1, 1}},
        {"constant points", {1, 1, 1}},
        {"points that rise and fall", {0, 2, 1, 3}},
        {"points that fall and rise", {3, 1, 2, 0}},
        {"500 rising points with jumps", large},
        {"500 falling points with jumps", largeFalling},
    };
    for (const InputDataCase& c : cases) {
        // u over the points; w[1] and w[2] share them in a vector block.
        std::ostringstream text;
        // 17 significant digits bring each double back unchanged from text. With fewer, the points
        // read in would differ from c.times, and the probes would no longer sit on the jumps and
        // their neighbouring doubles.
        text.precision(17);
        text << "#1\ndouble u(" << c.times.size() << ",2)\n";
        for (size_t i = 0; i < c.times.size(); ++i) text << c.times[i] << " " << std::sin(1.0 + i) << "\n";
        text << "double w(" << c.times.size() << ",3)\n";
        for (size_t i = 0; i < c.times.size(); ++i) text << c.times[i] << " " << i << " " << -2.0 * i << "\n";
        const std::string file = scratch.write("data.txt", text.str());
        SIM_OPTIONS options;
        options.InputVariableDataFile = file;
        readDataInputFile(&options);
        for (int input = 0; input < 3; ++input) {
            // Checked first because two lookups of an input without data could agree and prove
            // nothing.
            ASSERT_TRUE(existsDataInputForInputVariable(input)) << c.what;
            expectSameAsPlain(std::string(c.what) + ", input " + std::to_string(input), probesAround(c.times),
                              [input](double t) { return getDataInputForInputVariable(input, t); });
        }
    }
}

}  // namespace
