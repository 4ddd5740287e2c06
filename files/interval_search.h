// Finding the interval of a grid that holds a value, for the tables and
// input data that model code asks at every evaluation. The position found
// last is kept: the search starts there, steps out by doubling distances
// (one step for the small moves between successive calls) and bisects the
// bracket it found, so a call costs the same whatever the grid's size. The
// plain search from the first position stays as the reference: both give
// the same position wherever the predicate is monotone.
#pragma once

#include <algorithm>

#include "runtime/relations.h"

// Which search the lookups make; the plain one is the reference that the
// tests compare the cached one with.
enum class IntervalSearchMode { Cached, FromStart };
extern IntervalSearchMode intervalSearchMode;

// The first position in [lo, hi) where before(position) is false, hi when
// there is none, searched from lo.
template <typename Before>
int firstNotBeforeFromStart(int lo, int hi, Before before) {
    while (lo < hi && before(lo)) ++lo;
    return lo;
}

// The first position in [lo, hi) where before(position) is false, hi when
// there is none.
template <typename Before>
int bisectFirstNotBefore(int lo, int hi, Before before) {
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (before(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// One grid's search, with the position it found last.
class IntervalCache {
public:
    // The position of firstNotBeforeFromStart, for a before that is true up
    // to some position and false from there on.
    template <typename Before>
    int firstNotBefore(int lo, int hi, Before before) {
        if (intervalSearchMode == IntervalSearchMode::FromStart) return firstNotBeforeFromStart(lo, hi, before);
        // Values beyond either end leave the position kept for the next call.
        if (lo >= hi || !before(lo)) return lo;
        if (before(hi - 1)) return hi;
        // before(below) holds and before(above) does not: the position lies
        // in (below, above].
        int below = lo;
        int above = hi - 1;
        const int start = std::clamp(last, below + 1, above);
        if (before(start)) {
            below = start;
            for (int step = 1; below + step < above; step *= 2) {
                if (!before(below + step)) {
                    above = below + step;
                    break;
                }
                below += step;
            }
        } else {
            above = start;
            for (int step = 1; above - step > below; step *= 2) {
                if (before(above - step)) {
                    below = above - step;
                    break;
                }
                above -= step;
            }
        }
        last = bisectFirstNotBefore(below + 1, above, before);
        return last;
    }

private:
    int last = 0;
};

// The first of n times (time(i), non-decreasing) that is not lessThan t, n
// when there is none: the position of the plain search with the runtime's
// relative equality. lessThan is monotone over such times but for a time of
// exactly 0, which equals every t closer to 0 than the precision while a
// positive time just below such a t does not: the plain search stops at the
// first 0.
template <typename Time>
int firstTimeNotBefore(IntervalCache& cache, int n, double t, Time time) {
    const auto before = [&](int i) { return lessThan(time(i), t); };
    if (intervalSearchMode == IntervalSearchMode::Cached && t > 0.0 && Equal(0.0, t)) {
        const int zero = bisectFirstNotBefore(0, n, [&](int i) { return time(i) < 0.0; });
        if (zero < n && time(zero) == 0.0) return zero;
    }
    return cache.firstNotBefore(0, n, before);
}
