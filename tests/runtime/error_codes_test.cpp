// Model error texts, exit codes, the division guard and the exceptions.
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

#include "runtime/common_base_exceptions.h"
#include "runtime/error_msg_queue.h"
#include "runtime/simulation_error_codes.h"

namespace {

// Checks the text and exit code of each model error, the guarded division and the exception types.
// The division reports a zero divisor in two places, the global modelErrorCode and the shared
// error queue, so its tests reset the state they read before calling it.
TEST(ModelErrorCodes, TextsAndExitCodes) {
    struct Case {
        int code;
        const char* text;
        int exitCode;
    } cases[] = {
        {ERROR_NONLIN_SYS, "Failed to solve nonlinear system", 20},
        {ERROR_LIN_SYS, "Failed to solve linear system", 21},
        {ERROR_DIVISION_BY_ZERO, "Division by zeror error", 22},
        {ERROR_INVALID_DOMAIN, "Invalid domain error", 23},
        {0, "Unknown error", 1},
        {7, "Unknown error", 1},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(modelErrorCodeToStr(c.code), c.text) << c.code;
        EXPECT_EQ(modelErrorCodeToExitCode(c.code), c.exitCode) << c.code;
    }
}

TEST(DivisionWrapper, ZeroDivisorQueuesTheExpressionAndYieldsOne) {
    // Empties the shared queue, so the capture below holds this test's message alone.
    ErrorMsgQueue::getInstance().print();
    modelErrorCode = 0;
    double num = 1.0, den = 0.0;
    EXPECT_EQ(division_wrapper(&num, "a", &den, "b"), 1.0);
    EXPECT_EQ(modelErrorCode, ERROR_DIVISION_BY_ZERO);
    testing::internal::CaptureStderr();
    ErrorMsgQueue::getInstance().print();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: Division by zero. (a)/(b) evaluates to 1/0\n");
    // The code is global and would otherwise remain set for whatever runs next.
    modelErrorCode = 0;
}

TEST(DivisionWrapper, OrdinaryAndNaNDivisorsDivide) {
    modelErrorCode = 0;
    double num = 3.0, den = 4.0;
    EXPECT_EQ(division_wrapper(&num, "n", &den, "d"), 0.75);
    double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN doesn't compare equal to zero, so the guard lets it through and the result is NaN with
    // no error recorded.
    EXPECT_TRUE(std::isnan(division_wrapper(&num, "n", &nan, "d")));
    EXPECT_EQ(modelErrorCode, 0);
}

TEST(Exceptions, TerminateCarriesTimeMessageCodeAndIsNoException) {
    try {
        throw TerminateSimulationException(2.5, "Simulation interrupted", TERMINATE_NORMAL);
    } catch (const Exception&) {
        FAIL() << "must not be caught as Exception";
    } catch (const TerminateSimulationException& e) {
        EXPECT_EQ(e.time, 2.5);
        EXPECT_EQ(e.message, "Simulation interrupted");
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_STREQ(Exception().what(), "An exception occured");
}

}  // namespace
