// The state-selection cache pieces that need no arrays: candidate ordering
// and the printed selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runtime/state_selection.h"

namespace {

TEST(StateSelection, CandidatesOrderByAbsoluteWeightAndSelectionPrintsByIndex) {
    const double weights[] = {-3.0, 0.5, 2.0, -0.1};
    std::vector<int> order = {0, 1, 2, 3};
    std::sort(order.begin(), order.end(), index_cmp{weights});
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));  // the best candidate comes last

    const char* names[] = {"a", "b", "c", "d"};
    DSSSelectionCacheItem item{order, {2, 0}, {}, 4, 2};
    EXPECT_EQ(printStateSelectionStr(&item, names), "{a, c}");
    item.current.clear();
    EXPECT_EQ(printStateSelectionStr(&item, names), "{}");
}

}  // namespace
