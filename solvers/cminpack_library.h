// MINPACK's hybrd, taken from Debian's shared cminpack library when the
// first steady-state search needs it. Debian ships cminpack only as a shared
// library, and the simulators are otherwise linked statically, which spares
// every run the dynamic loader.
#pragma once

#include <cminpack.h>

#include <string>

using hybrd_function = decltype(&hybrd);

// The library's hybrd (loaded once, kept for the process), or null with
// the loader's reason in reason.
hybrd_function loadHybrd(std::string& reason);
