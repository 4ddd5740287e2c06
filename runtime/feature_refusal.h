// Loud refusal of a feature whose module is not built yet.
#pragma once

// Writes "<feature> is not available in this build." to the error stream
// and returns 1, the status of a failed job.
int featureNotBuilt(const char* feature);

// The same message, then the process ends with status 1: for calls that
// cannot hand a status back.
[[noreturn]] void refuseJob(const char* feature);
