// The state-selection cache, its update from the candidates' weights, the
// slack vectors and the printed selection.
#include "runtime/state_selection.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iterator>
#include <ostream>

#include "runtime/arrays/real_array.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

// Remembers for each state set which states are selected and in what order its candidates were
// last ranked. updateSlackVars ranks the candidates by weight, takes the states of the top one and
// rewrites the selection matrix only when they differ from the previous choice. getSlackVars later
// reads the cached choice, so it gives a nonzero vector only after updateSlackVars has run for
// that set.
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

bool updateSlackVars(base_array_s*, int nCandidates, int set, int nSelected, const char** names, base_array_s* A,
                     const base_array_s* weights, const integer_array_s* candidateStates) {
    auto found = dssCache.find(set);
    if (found == dssCache.end()) {
        DSSSelectionCacheItem fresh{std::vector<int>(nCandidates), {}, {}, nCandidates, nSelected};
        // Runs on the first call for a set only; later calls sort the order left by the one
        // before, whose length stays that of the first call.
        for (int i = 0; i < nCandidates; ++i) fresh.order[i] = i;
        found = dssCache.emplace(set, fresh).first;
    }
    DSSSelectionCacheItem& item = found->second;
    // Stable, so that candidates of equal weight keep their order between calls.
    std::stable_sort(item.order.begin(), item.order.end(), index_cmp{weights->data});
    // The sort is ascending, so the last entry has the largest absolute weight; there must be at
    // least one candidate.
    const int best = item.order.back();
    item.current.clear();
    // Rows of candidateStates lie one after another: with best = 2 and 3 columns, the states start
    // at element 6.
    for (int i = 0; i < nSelected; ++i) item.current.insert(candidateStates->data[best * candidateStates->dim_size[1] + i]);
    if (item.current == item.previous) return false;

    for (int i = 0; i < nSelected * nCandidates; ++i) A->data[i] = 0.0;
    int row = 0;
    // The set iterates in ascending order, which fixes the rows: states 1 and 3 of 4 candidates
    // set elements 1 and 7.
    for (int state : item.current) A->data[row++ * nCandidates + state] = 1.0;
    item.previous = item.current;
    if (debugSelected(LOG_NORMAL, SUBSYS_DSS)) {
        std::ostream& log = debug(LOG_NORMAL, SUBSYS_DSS);
        const std::streamsize precision = log.precision();
        log << "Dynamic state set no. " << set << " changed to " << printStateSelectionStr(&item, names) << " at "
            << std::setprecision(20) << globalData->time << std::setprecision(precision) << std::endl;
    }
    return true;
}

base_array_s getSlackVars(int k, int set, int n) {
    base_array_s slack;
    simple_alloc_1d_real_array(&slack, n);
    fill_real_array(&slack, 0.0);
    const auto found = dssCache.find(set);
    // An unknown set or a k outside 1 to the selection size leaves the vector all zeros. For
    // selected states 1 and 3, k = 2 and n = 4 give 0, 0, 0, 1.
    if (found != dssCache.end() && k >= 1 && k <= static_cast<int>(found->second.current.size()))
        slack.data[*std::next(found->second.current.begin(), k - 1)] = 1.0;
    return slack;
}
