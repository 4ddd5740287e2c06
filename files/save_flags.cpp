// The result-storage bit set and its start value.
#include "files/save_flags.h"

int globalSaveFlags = defaultSaveFlags;
