// Detects a steady state: every derivative within its threshold for more
// than three consecutive checks.
#pragma once

#include <vector>

class SteadyStateChecker {
public:
    // thresholds: tolerance, scaled by the state's nominal value where the
    // model has a non-zero one.
    explicit SteadyStateChecker(double tolerance);

    bool checkForSteadyState();
    bool reachedSteadyState() const;

private:
    double tolerance;
    int count = 0;
    std::vector<double> thresholds;
};
