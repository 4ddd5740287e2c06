// Model initialization: the unit's initial equations, or a least-squares
// fit of the initial residuals when the unit declares them over-determined.
#pragma once

#include <string>

// 0 on success; non-zero means failure to every caller.
int initialize(const std::string& method);

// 0, or -1 for an unknown method or a failed minimization.
int initializeOverDetermined(const std::string& method);
