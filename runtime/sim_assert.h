// Assertions that hold in every build: a failed check quotes its condition
// text on standard error and aborts the process.
#pragma once

[[noreturn]] void simAssertionFailed(const char* conditionText, const char* file, int line, const char* function);

#define SIM_ASSERT(condition)                                                          \
    do {                                                                               \
        if (!(condition)) simAssertionFailed(#condition, __FILE__, __LINE__, __func__); \
    } while (0)

// For conditions whose quoted text must differ from the C++ expression.
#define SIM_ASSERT_TEXT(condition, text)                                            \
    do {                                                                            \
        if (!(condition)) simAssertionFailed(text, __FILE__, __LINE__, __func__);   \
    } while (0)
