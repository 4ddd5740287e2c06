// Output and status of an end-of-run exception.
#include "runtime/termination_report.h"

#include <iostream>

// Only a normal end that counts as failure and codes without a case of their own leave the switch;
// they share the final message and TERMINATE_ERROR, while the other cases return their status
// directly.
int reportTermination(const TerminateSimulationException& e, bool stopIsFailure) {
    switch (e.code) {
    case TERMINATE_NORMAL:
        if (!stopIsFailure) return 0;
        break;
    case TERMINATE_ASSERT: std::cerr << "[assert]: " << e.message << std::endl; return TERMINATE_ASSERT;
    case TERMINATE_REQUESTED: std::cerr << "[terminate]: " << e.message << std::endl; return TERMINATE_REQUESTED;
    case TERMINATE_MINMAX: return TERMINATE_MINMAX;
    case TERMINATE_MESSAGE: std::cout << e.message << std::endl; return TERMINATE_MESSAGE;
    default: break;
    }
    std::cout << e.message << std::endl;
    return TERMINATE_ERROR;
}
