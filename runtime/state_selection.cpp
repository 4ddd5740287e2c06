// The state-selection cache and its printing.
#include "runtime/state_selection.h"

#include <cmath>

std::map<int, DSSSelectionCacheItem> dssCache;

bool index_cmp::operator()(int i, int j) const { return std::fabs(v[i]) < std::fabs(v[j]); }

std::string printStateSelectionStr(DSSSelectionCacheItem* item, const char** names) {
    std::string text = "{";
    bool first = true;
    for (int state : item->current) {
        if (!first) text += ", ";
        text += names[state];
        first = false;
    }
    return text + "}";
}
