// Reading the init file into the options record and the model data record.
#pragma once

#include "runtime/options.h"
#include "runtime/simulation_data.h"

// Ends the process with exit code -1 when the init file cannot be used.
void read_input(int argc, char** argv, sim_DATA* data, SIM_OPTIONS* options);
