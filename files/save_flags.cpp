// Definition of the result-storage bit set.
#include "files/save_flags.h"

int globalSaveFlags = 127;
