// Entry points of modules that are not built yet: each refuses loudly, so
// that no job silently succeeds without them.
#include "runtime/feature_refusal.h"

#include "runtime/simulation_debug.h"
#include "solvers/initial_values.h"
#include "solvers/linearize.h"

int initial_values(bool, bool, const char*) { return featureNotBuilt("The initial-values export (-op)"); }

int linearize(double, bool, bool, const char*) { return featureNotBuilt("The linearization (-i)"); }
