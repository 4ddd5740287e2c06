// The relative-epsilon equality and the relations built on it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runtime/relations.h"

namespace {

// Checks minEpsFrom's tolerance first, then the relations that must agree with it, then
// calcTinyStep, whose result grows with the magnitude of its argument. eps is 2^-52, the gap
// between 1.0 and the next double.
const double eps = std::ldexp(1.0, -52);
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Relations, MachinePrecisionIsTheDoubleEpsilon) { EXPECT_EQ(machinePrecision(), eps); }

struct EpsCase {
    const char* name;
    double a, b;
    int expected;
};

class MinEpsFrom : public ::testing::TestWithParam<EpsCase> {};

TEST_P(MinEpsFrom, ScaledByTheFirstArgument) {
    const EpsCase& c = GetParam();
    EXPECT_EQ(minEpsFrom(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// The tolerance follows the first argument, so swapping arguments can change the answer: 0 against
// 1e-17 is equal, 1e-17 against 0 is not. At 1e6 it is 4 * eps * 1e6, about 8.9e-10, which a
// difference of 1e-9 exceeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, MinEpsFrom,
    ::testing::Values(EpsCase{"Equal", 1.0, 1.0, 1}, EpsCase{"ZeroAgainstTiny", 0.0, 1e-17, 1},
                      EpsCase{"TinyAgainstZero", 1e-17, 0.0, 0}, EpsCase{"ZeroAgainstTwoEps", 0.0, 2 * eps, 0},
                      EpsCase{"TwoEpsApart", 1.0, 1.0 + 2 * eps, 1},   // |a-b| = 2 eps < 4 eps
                      EpsCase{"FourEpsApart", 1.0, 1.0 + 4 * eps, 0},  // not strictly below
                      EpsCase{"SumOfTenthsAgainstThreeTenths", 0.1 + 0.2, 0.3, 1},
                      EpsCase{"MillionAgainstANanoMore", 1e6, 1e6 + 1e-9, 0}, EpsCase{"NaNs", nan, nan, 0},
                      EpsCase{"NegativeFourEpsApart", -2.0, -2.0 - 4 * eps, 1}),
    [](const ::testing::TestParamInfo<EpsCase>& info) { return std::string(info.param.name); });

TEST(Relations, StrictRelationsExcludeEpsilonEquality) {
    const double a = 0.30000000000000004;  // 0.1 + 0.2
    EXPECT_TRUE(Equal(a, 0.3));
    EXPECT_FALSE(greaterThan(a, 0.3));
    // An exact comparison would be true here, since a is the next double above 0.3.
    EXPECT_FALSE(lessThan(0.3, a));
    EXPECT_EQ(greaterThanEqual(0.3, a), 1);
    EXPECT_EQ(lessThanEqual(a, 0.3), 1);
    EXPECT_TRUE(greaterThan(0.4, 0.3));
    EXPECT_TRUE(lessThan(0.3, 0.4));
    EXPECT_EQ(greaterThanEqual(0.3, 0.4), 0);
    EXPECT_EQ(lessThanEqual(0.4, 0.3), 0);
}

// Every relation has to be false for NaN, so greaterThanEqual cannot be written as !lessThan: that
// would return 1 here.
TEST(Relations, NaNSatisfiesNoRelation) {
    EXPECT_FALSE(Equal(nan, 1.0));
    EXPECT_FALSE(greaterThan(nan, 1.0));
    EXPECT_FALSE(lessThan(nan, 1.0));
    EXPECT_EQ(greaterThanEqual(1.0, nan), 0);
    EXPECT_EQ(lessThanEqual(1.0, nan), 0);
}

TEST(Relations, TinyStep) {
    EXPECT_EQ(calcTinyStep(0.0), 5 * eps);
    EXPECT_EQ(calcTinyStep(-2.0), 10 * eps);
}

}  // namespace
