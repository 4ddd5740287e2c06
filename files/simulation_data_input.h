// The input data file that feeds the model's input variables.
#pragma once

#include "runtime/options.h"

void readDataInputFile(SIM_OPTIONS* options);
