// Dynamic state selection: the cache of each state set's current choice.
// The helpers that take real and integer arrays (updateSlackVars,
// getSlackVars) come with the array runtime.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

struct DSSSelectionCacheItem {
    std::vector<int> order;  // candidate order, initially 0 .. nCandidates - 1
    std::set<int> current;
    std::set<int> previous;
    int nCandidates;
    int nSelected;
};

// State-set number -> its selection; items live until the process ends.
extern std::map<int, DSSSelectionCacheItem> dssCache;

// Orders candidate indices by ascending absolute value of v.
struct index_cmp {
    const double* v;
    bool operator()(int i, int j) const;
};

// "{" + the names of the selected states in ascending index order,
// separated by ", ", + "}".
std::string printStateSelectionStr(DSSSelectionCacheItem* item, const char** names);
