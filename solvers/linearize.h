// The linearization mode ("-i"): the state-space matrices A, B, C, D of the
// model at its start point, into "linearizedModel.mat" or, in text mode,
// "linearizedModel.txt".
#pragma once

#include <string>

// delta: the perturbation of the forward differences (0: 1e-5). With
// customInit and no file name only the default custom initialization file
// is written. 0 on success; -2 or 1 when the bound parameters fail; -3 when
// the output cannot be written or an evaluation fails.
int linearize(double delta, bool textMode, bool customInit, const char* customInitFile);

// A number as the text outputs write it: 32 significant digits inside an
// expression that turns an exponent "e" into a power of ten.
std::string doubleToNumora(double x);
