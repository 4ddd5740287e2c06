// The hybrid-Powell steady-state mode (method "steadystate").
#pragma once

#include "runtime/options.h"

int steadystate_main(int argc, char** argv, SIM_OPTIONS* options);
