// The run settings of either init-file format, checked once before any
// run: a start, stop, output interval or tolerance that no run can use
// would otherwise give rows at an infinite time, a run that never ends, or
// an integrator message far from the cause.
#include <charconv>
#include <cmath>
#include <string>

#include "files/simulation_input.h"
#include "runtime/simulation_debug.h"

namespace {

// The shortest text that reads back as the same number, so that two
// values in one message never look alike when they differ.
std::string numberText(double value) {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

}  // namespace

bool check_run_settings(const SIM_OPTIONS* options) {
    bool usable = true;
    auto refuse = [&usable](const std::string& message) {
        sim_error() << message << std::endl;
        usable = false;
    };
    const double start = options->start;
    const double stop = options->stop;
    if (!std::isfinite(start)) refuse("The start time " + numberText(start) + " is not a finite number.");
    if (!std::isfinite(stop)) refuse("The stop time " + numberText(stop) + " is not a finite number.");
    if (usable && stop < start)
        refuse("The stop time " + numberText(stop) + " lies before the start time " + numberText(start) + ".");
    if (usable) {
        // With output steps the interval is a fraction of the span, finite
        // when the span is.
        const double interval = options->outputSteps == 0 ? options->stepSize : stop - start;
        if (!std::isfinite(interval) || interval < 0)
            refuse("Invalid output interval " + numberText(interval) + " (start " + numberText(start) + ", stop " +
                   numberText(stop) + "): it must be finite and not negative.");
    }
    const double tolerance = options->tolerance;
    if (!std::isfinite(tolerance) || tolerance < 0)
        refuse("Invalid tolerance " + numberText(tolerance) + ": it must be finite and not negative.");
    return usable;
}
