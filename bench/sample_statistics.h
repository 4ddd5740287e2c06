// Medians and percentiles of the benchmarks' samples.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The sample at fraction (0 to 1) of the way through the sorted samples,
// by nearest rank; values is not empty.
inline double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// The middle sample (the upper one of an even count).
inline double median(const std::vector<double>& values) { return percentile(values, 0.5); }
