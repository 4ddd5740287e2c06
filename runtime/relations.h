// The one relative-epsilon comparison of times and values, and the
// relations built on it.
#pragma once

// Relative machine precision of doubles (LAPACK dlamch "P"), fetched once.
double machinePrecision();

// 1 when a == b; else, for a == 0, 1 when |b| < eps; else 1 when
// |a - b| < 4 eps |a|. Scaled by the first argument only: not symmetric.
int minEpsFrom(double a, double b);

bool Equal(double a, double b);
bool greaterThan(double a, double b);
bool lessThan(double a, double b);
int greaterThanEqual(double a, double b);
int lessThanEqual(double a, double b);

// 5 eps |x|, or 5 eps for x == 0.
double calcTinyStep(double x);
