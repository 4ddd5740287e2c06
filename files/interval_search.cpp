// The search the table and input-data lookups make.
#include "files/interval_search.h"

IntervalSearchMode intervalSearchMode = IntervalSearchMode::Cached;
