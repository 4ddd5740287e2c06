// The KINSOL steady-state mode (method "kinsol").
#pragma once

#include "runtime/options.h"

int kinsol_main(int argc, char** argv, SIM_OPTIONS* options);
