// The cached interval search finds the plain search's position whatever
// position it is told to expect (right, next to it, far off, outside the
// grid or none) and wherever its last position lies; and the streams of
// lookups expect and fetch the positions an integrator's lookups come to.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "files/interval_search.h"
#include "files/lookup_streams.h"

namespace {

// Rising keys with repeats: steps of 0 to 2 units.
std::vector<double> risingKeysWithRepeats(int size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<double> keys(static_cast<size_t>(size));
    double key = -3.0;
    for (double& k : keys) {
        key += static_cast<double>(random() % 3);
        k = key;
    }
    return keys;
}

TEST(IntervalSearch, AnyExpectedPositionGivesThePlainSearchPosition) {
    const std::vector<double> grid = risingKeysWithRepeats(200, 7);
    const int n = static_cast<int>(grid.size());
    const auto key = [&](int i) { return grid[static_cast<size_t>(i)]; };
    const auto before = [](double k, double x) { return k < x; };
    std::vector<double> inputs = {grid.front() - 1.0, grid.back() + 1.0};
    for (double k : grid) inputs.insert(inputs.end(), {k - 0.5, k, k + 0.25});
    // The search's last position before the call: none yet, at the start,
    // the middle and the end.
    const double lastInputs[] = {grid.front(), grid[100], grid.back()};
    int failures = 0;
    for (int lo : {0, 1}) {
        for (int hi : {n, n - 1}) {
            for (double lastInput : lastInputs) {
                for (double x : inputs) {
                    const auto beforeAt = [&](int i) { return before(key(i), x); };
                    const int plain = firstNotBeforeFromStart(lo, hi, beforeAt);
                    for (long expected : {-1L, 0L, static_cast<long>(lo) - 1, static_cast<long>(hi), hi + 5L,
                                          plain - 2L, plain - 1L, static_cast<long>(plain), plain + 1L, plain + 2L,
                                          plain + 40L, static_cast<long>(n / 2)}) {
                        IntervalCache cache;
                        cache.firstNotBefore(lo, hi, lastInput, key, before);
                        const int cached = cache.firstNotBefore(lo, hi, x, key, before, [](int) {}, expected);
                        if (cached != plain && ++failures <= 5)
                            ADD_FAILURE() << "x " << x << " in [" << lo << ", " << hi << ") after " << lastInput
                                          << ", expecting " << expected << ": " << cached << ", plain " << plain;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// What the streams were told and did over a sequence of found positions.
struct StreamsCase {
    const char* what;
    std::vector<int> found;
    long expected;
    std::vector<long> lastFetches;
};

TEST(LookupStreams, ExpectAndFetchWhereTheStreamsGoOn) {
    const StreamsCase cases[] = {
        {"nothing found yet", {}, -1, {}},
        {"one position", {4}, -1, {}},
        {"a front that steps evenly", {0, 5, 10}, 15, {15, 20}},
        {"a repeated position changes nothing", {0, 5, 10, 10, 10}, 15, {15, 20}},
        {"outputs behind a front", {0, 50, 10, 20}, 30, {30, 40}},
        {"outputs that reach the front: the front goes on", {0, 30, 10, 20, 30}, 60, {40, 50}},
        {"a front beyond the outputs", {0, 30, 10, 20, 70}, 30, {110, 150}},
        {"an output that goes back", {0, 50, 20, 10}, 100, {}},
    };
    for (const StreamsCase& c : cases) {
        LookupStreams streams;
        std::vector<long> fetches;
        for (int position : c.found) {
            fetches.clear();
            streams.found(position, [&](long p) { fetches.push_back(p); });
        }
        EXPECT_EQ(streams.expected(), c.expected) << c.what;
        if (c.found.size() >= 2 && c.found.back() != c.found[c.found.size() - 2]) {
            EXPECT_EQ(fetches, c.lastFetches) << c.what;
        }
    }
}

}  // namespace
