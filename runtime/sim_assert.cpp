// Diagnostic and abort of a failed assertion.
#include "runtime/sim_assert.h"

#include <cstdio>
#include <cstdlib>

void simAssertionFailed(const char* conditionText, const char* file, int line, const char* function) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, conditionText);
    std::fflush(stderr);
    std::abort();
}
