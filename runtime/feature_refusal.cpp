// Loud refusal of a feature whose module is not built yet.
#include "runtime/feature_refusal.h"

#include <cstdlib>
#include <iostream>

#include "runtime/simulation_debug.h"

int featureNotBuilt(const char* feature) {
    sim_error() << feature << " is not available in this build." << std::endl;
    return 1;
}

void refuseJob(const char* feature) {
    featureNotBuilt(feature);
    std::exit(1);
}
