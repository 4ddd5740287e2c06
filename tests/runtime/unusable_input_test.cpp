// The end of a reading that found its input unusable: the process ends
// with the reader's status, or an installed end takes over.
#include <gtest/gtest.h>

#include "runtime/unusable_input.h"

namespace {

struct Refused {
    int status;
};

[[noreturn]] void throwRefusal(int status) { throw Refused{status}; }

void returningEnd(int) {}

TEST(UnusableInput, EndsTheProcessWithTheStatus) {
    EXPECT_EXIT(endOnUnusableInput(-1), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(endOnUnusableInput(3), ::testing::ExitedWithCode(3), "");
    // an installed end that returns after all still ends the process
    EXPECT_EXIT((setUnusableInputEnd(returningEnd), endOnUnusableInput(-1)), ::testing::ExitedWithCode(255), "");
}

TEST(UnusableInput, AnInstalledEndReturnsTheRefusalToTheCaller) {
    setUnusableInputEnd(throwRefusal);
    try {
        endOnUnusableInput(-1);
        ADD_FAILURE() << "did not end";
    } catch (const Refused& refused) {
        EXPECT_EQ(refused.status, -1);
    }
    setUnusableInputEnd(nullptr);
    EXPECT_EXIT(endOnUnusableInput(-1), ::testing::ExitedWithCode(255), "");
}

}  // namespace
