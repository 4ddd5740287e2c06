// Loud refusal of a feature whose module is not built yet.
#pragma once

// Writes "<feature> is not available in this build." to the error stream
// and returns 1, the status of a failed job.
int featureNotBuilt(const char* feature);
