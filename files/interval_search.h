// Finding the interval of a grid that holds a value, for the tables and
// input data that model code asks at every evaluation. The position found
// last is kept: an input in that interval costs two comparisons; another
// one starts where it lies on the line through the grid's values at the
// ends of the part that holds it, steps out by doubling distances and
// bisects the bracket found, so a call costs the same whatever the grid's
// size (logarithmic in the distance from that start at worst). The plain
// search from the first position stays as the reference: both give the
// same position wherever the predicate is monotone.
#pragma once

#include <algorithm>
#include <cmath>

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
    // The first position in [lo, hi) whose key(position) is not
    // before(key, x), hi when there is none: firstNotBeforeFromStart's
    // position, for keys that rise with the position and a before that
    // holds up to some position and not from there on. A farther move
    // first tries the expected position, when one is given, then tells
    // onGuess its first position before reading any key there, so that
    // data kept beside the grid can be fetched meanwhile.
    template <typename Key, typename Before, typename OnGuess = void (*)(int)>
    int firstNotBefore(int lo, int hi, double x, Key key, Before before, OnGuess onGuess = [](int) {},
                       long expected = -1) {
        const auto beforeAt = [&](int i) { return before(key(i), x); };
        if (intervalSearchMode == IntervalSearchMode::FromStart) return firstNotBeforeFromStart(lo, hi, beforeAt);
        if (lo >= hi) return lo;
        // Successive inputs mostly stay in the interval found last.
        const int kept = std::clamp(last, lo, hi - 1);
        // beforeAt(below) holds and beforeAt(above) does not: the position
        // lies in (below, above]. Inputs beyond either end leave the position
        // kept for the next call.
        int below = lo;
        int above = hi - 1;
        if (beforeAt(kept)) {
            if (beforeAt(hi - 1)) return hi;
            below = kept;
        } else if (kept == lo) {
            return lo;
        } else if (!beforeAt(kept - 1)) {
            if (!beforeAt(lo)) return lo;
            above = kept - 1;
        } else {
            return last = kept;
        }
        if (expected > below && expected <= above) {
            const int position = static_cast<int>(expected);
            if (beforeAt(position))
                below = position;
            else if (position - 1 == below || beforeAt(position - 1))
                return last = position;
            else
                above = position - 1;
        }
        // Farther: from where x lies on the line through the bracket's
        // ends, doubling steps to a bracket that is then bisected.
        const int guess = linearGuess(below, above, x, key(below), key(above));
        onGuess(guess);
        if (beforeAt(guess)) {
            below = guess;
            for (int step = 1; below + step < above; step *= 2) {
                if (!beforeAt(below + step)) {
                    above = below + step;
                    break;
                }
                below += step;
            }
        } else {
            above = guess;
            for (int step = 1; above - step > below; step *= 2) {
                if (beforeAt(above - step)) {
                    below = above - step;
                    break;
                }
                above -= step;
            }
        }
        return last = bisectFirstNotBefore(below + 1, above, beforeAt);
    }

private:
    // A position in (below, above] near the first whose key reaches x, for
    // keys spread evenly from keyBelow to keyAbove; the middle when the
    // keys give none.
    static int linearGuess(int below, int above, double x, double keyBelow, double keyAbove) {
        const double fraction = (x - keyBelow) / (keyAbove - keyBelow);
        if (!(fraction > 0.0 && fraction < 1.0)) return below + (above - below + 1) / 2;
        const double position = std::ceil(below + fraction * (above - below));
        return std::clamp(static_cast<int>(position), below + 1, above);
    }

    int last = 0;
};

// The first of n times (time(i), non-decreasing) that is not lessThan t, n
// when there is none: the position of the plain search with the runtime's
// relative equality. lessThan is monotone over such times but for a time of
// exactly 0, which equals every t closer to 0 than the precision while a
// positive time just below such a t does not: the plain search stops at the
// first 0.
template <typename Time, typename OnGuess = void (*)(int)>
int firstTimeNotBefore(IntervalCache& cache, int n, double t, Time time, OnGuess onGuess = [](int) {},
                       long expected = -1) {
    if (intervalSearchMode == IntervalSearchMode::Cached && t > 0.0 && Equal(0.0, t)) {
        const int zero = bisectFirstNotBefore(0, n, [&](int i) { return time(i) < 0.0; });
        if (zero < n && time(zero) == 0.0) return zero;
    }
    return cache.firstNotBefore(
        0, n, t, time, [](double rowTime, double x) { return lessThan(rowTime, x); }, onGuess, expected);
}
