// The driver of one job: options, model data record, flags, init file,
// then exactly one mode, then clean-up.
#pragma once

int simMain(int argc, char** argv);
