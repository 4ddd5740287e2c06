// Diagnostic and abort of a failed assertion.
#include "runtime/sim_assert.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/run_hooks.h"

void simAssertionFailed(const char* conditionText, const char* file, int line, const char* function) {
    // The result file is closed with the rows that wait in memory, and the
    // names of the message channel go; an assertion inside that work must
    // not come back here.
    static bool failing = false;
    if (!failing) {
        failing = true;
        runHooks.closeResultFile();
        runHooks.removeMessageChannelNames();
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, conditionText);
    std::fflush(stderr);
    std::abort();
}
