// Where the next lookups in a long grid will land, so that their data can
// be fetched from memory before they ask for it. An integrator's lookups
// run in two streams: its newest steps at the front, farther on each time,
// and behind them the output points (and other evaluations) it fills in at
// a steady pace. Each stream is expected to move on by the distance it
// moved last.
#pragma once

class LookupStreams {
public:
    // The position the next lookup most likely finds; -1 when none is
    // expected yet.
    long expected() const { return expectedPosition; }

    // Records the position a lookup found; fetch(position) is called for
    // the positions that the coming lookups are expected to find.
    template <typename Fetch>
    void found(int position, Fetch fetch) {
        if (position == latest) return;
        latest = position;
        if (position > front) {
            if (front >= 0) frontStride = position - front;
            front = position;
            fetchAhead(front, frontStride, fetch);
        } else {
            trailStride = trail >= 0 && position > trail ? position - trail : 0;
            trail = position;
            fetchAhead(trail, trailStride, fetch);
        }
        if (trailStride > 0 && static_cast<long>(trail) + trailStride <= front)
            expectedPosition = static_cast<long>(trail) + trailStride;
        else
            expectedPosition = frontStride > 0 ? static_cast<long>(front) + frontStride : -1;
    }

private:
    // The next two moves of a stream: a fetch one move ahead may come late.
    template <typename Fetch>
    static void fetchAhead(int position, int stride, Fetch fetch) {
        if (stride <= 0) return;
        fetch(static_cast<long>(position) + stride);
        fetch(static_cast<long>(position) + 2L * stride);
    }

    int latest = -1;
    int front = -1;
    int frontStride = 0;
    int trail = -1;
    int trailStride = 0;
    long expectedPosition = -1;
};
