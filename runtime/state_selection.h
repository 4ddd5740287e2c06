// Dynamic state selection: the cache of each state set's current choice,
// its update from the candidates' weights and the slack vectors of the
// selected states.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/arrays/base_array.h"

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

// Selects the nSelected states of the candidate with the largest |weight|
// (row of candidateStates) for state set `set`. When the selection changed,
// A := the nSelected x nCandidates matrix with A[i][s] = 1 for the i-th
// smallest selected state s, the change is logged and the result is true.
// The first argument is not used.
bool updateSlackVars(base_array_s* unused, int nCandidates, int set, int nSelected, const char** names,
                     base_array_s* A, const base_array_s* weights, const integer_array_s* candidateStates);

// A new real vector of n zeros, with 1 at the k-th (from 1) smallest
// selected state of a cached set.
base_array_s getSlackVars(int k, int set, int n);
