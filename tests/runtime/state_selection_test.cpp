// Dynamic state selection: candidate ordering, the printed selection, the
// update from the candidates' weights and the slack vectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "runtime/arrays/integer_array.h"
#include "runtime/arrays/real_array.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/state_selection.h"
#include "tests/runtime/arrays/array_cases.h"

namespace {

// Ranks candidate state sets by the size of their weights and checks what the ranking leaves
// behind. In the fixture tests, update() hands three weights and three rows of state indices to
// updateSlackVars, which writes the chosen states into the matrix A as ones and keeps the ranking
// in dssCache under the set number. getSlackVars is then asked for single vectors by set number
// alone. The cache outlives a test, so the fixture empties it before and after.
TEST(StateSelection, CandidatesOrderByAbsoluteWeightAndSelectionPrintsByIndex) {
    const double weights[] = {-3.0, 0.5, 2.0, -0.1};
    std::vector<int> order = {0, 1, 2, 3};
    std::sort(order.begin(), order.end(), index_cmp{weights});
    // The absolute weights are 3, 0.5, 2 and 0.1, so ascending order is index 3, 1, 2, 0.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));  // the best candidate comes last

    const char* names[] = {"a", "b", "c", "d"};
    DSSSelectionCacheItem item{order, {2, 0}, {}, 4, 2};
    EXPECT_EQ(printStateSelectionStr(&item, names), "{a, c}");
    item.current.clear();
    EXPECT_EQ(printStateSelectionStr(&item, names), "{}");
}

class SlackVars : public ArrayCase {
protected:
    void SetUp() override {
        ArrayCase::SetUp();
        dssCache.clear();
        data.time = 0.1;
        globalData = &data;
        selectedDbgLevel = LOG_NORMAL;
        selectedDbgSubsys = SUBSYS_DSS;
        noMessages = 0;
    }
    void TearDown() override {
        dssCache.clear();
        globalData = nullptr;
        selectedDbgLevel = 0;
        selectedDbgSubsys = 0;
        ArrayCase::TearDown();
    }

    // Set 7: three candidates of two states each, rows of candidateStates.
    bool update(std::initializer_list<double> weightValues) {
        base_array_s weights = reals({3}, weightValues);
        // Candidate 0 is states {2, 0}, candidate 1 is {1, 2} and candidate 2 is {0, 1}.
        integer_array_s candidates = ints({3, 2}, {2, 0, 1, 2, 0, 1});
        return updateSlackVars(nullptr, 3, 7, 2, names, &A, &weights, &candidates);
    }

    sim_DATA data{};
    const char* names[3] = {"x", "y", "z"};
    base_array_s A{};
};

TEST_F(SlackVars, TheBestCandidatesStatesBecomeTheSelection) {
    A = reals({2, 3}, {9, 9, 9, 9, 9, 9});
    bool changed = false;
    EXPECT_EQ(printed([&] { changed = update({0.1, -5.0, 2.0}); }),
              "[DSS]: Dynamic state set no. 7 changed to {y, z} at 0.10000000000000000555\n");
    EXPECT_TRUE(changed);
    // Candidate 1 wins with |-5|; its states 1 and 2 put a one in column 1 of the first row and
    // column 2 of the second.
    EXPECT_EQ(elementsOf(A), (std::vector<double>{0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(std::cout.precision(), 6);  // the log leaves the stream as it was

    // The nines would be overwritten if an unchanged selection still wrote to A.
    fill_real_array(&A, 9);
    EXPECT_EQ(printed([&] { changed = update({0.2, 4.0, -1.0}); }), "");  // same best candidate
    EXPECT_FALSE(changed);
    EXPECT_EQ(elementsOf(A), (std::vector<double>(6, 9.0)));

    // Equal weights keep their earlier order: candidate 2 stays before 1, 0 is best.
    EXPECT_TRUE(update({9.0, 1.0, 1.0}));
    // Candidate 0 lists its states as 2, 0, yet the rows come out in ascending state order.
    EXPECT_EQ(elementsOf(A), (std::vector<double>{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(dssCache.at(7).order, (std::vector<int>{2, 1, 0}));
}

TEST_F(SlackVars, SlackVectorsMarkTheSelectedStates) {
    A = reals({2, 3}, {});
    update({0.1, -5.0, 2.0});
    base_array_s slack{};
    const PoolUse use = poolUseOf([&] { slack = getSlackVars(1, 7, 3); });
    EXPECT_EQ(use, (PoolUse{3, 0, 1}));
    EXPECT_EQ(elementsOf(slack), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(elementsOf(getSlackVars(2, 7, 3)), (std::vector<double>{0, 0, 1}));
    // Vectors are numbered from 1 and only two states are selected, so the third is all zeros, as
    // is one of set 8, which was never updated.
    EXPECT_EQ(elementsOf(getSlackVars(3, 7, 3)), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(elementsOf(getSlackVars(1, 8, 2)), (std::vector<double>{0, 0}));
}

}  // namespace
