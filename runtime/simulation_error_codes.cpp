// Model error texts and exit codes; division with a queued report.
#include "runtime/simulation_error_codes.h"

#include "runtime/error_msg_queue.h"

// Keeps the latest model error and translates its code into a text and a process exit code, with 1
// for unknown codes. Nothing here resets modelErrorCode, so a later good division leaves an
// earlier error standing.
int modelErrorCode = 0;

const char* modelErrorCodeToStr(int code) {
    switch (code) {
    case ERROR_NONLIN_SYS: return "Failed to solve nonlinear system";
    case ERROR_LIN_SYS: return "Failed to solve linear system";
    case ERROR_DIVISION_BY_ZERO: return "Division by zeror error";
    case ERROR_INVALID_DOMAIN: return "Invalid domain error";
    default: return "Unknown error";
    }
}

int modelErrorCodeToExitCode(int code) {
    switch (code) {
    case ERROR_NONLIN_SYS: return 20;
    case ERROR_LIN_SYS: return 21;
    case ERROR_DIVISION_BY_ZERO: return 22;
    case ERROR_INVALID_DOMAIN: return 23;
    default: return 1;
    }
}

extern "C" double division_wrapper(double* num, const char* numText, double* den, const char* denText) {
    // Only a zero of either sign is reported. The finite result 1.0 lets the evaluation go on, so
    // callers learn of the error from modelErrorCode.
    if (*den != 0.0) return *num / *den;
    ErrorMsgQueue::getInstance().stream() << "Division by zero. " << "(" << numText << ")/(" << denText
                                          << ") evaluates to " << *num << "/" << *den << std::endl;
    modelErrorCode = ERROR_DIVISION_BY_ZERO;
    return 1.0;
}
