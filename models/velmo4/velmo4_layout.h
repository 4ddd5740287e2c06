// Counts and element positions of model unit A's variables, shared by its
// tables and its equations.
#pragma once

namespace velmo4 {

constexpr long NX = 3;   // states
constexpr long NY = 13;  // algebraics
constexpr long NP = 19;  // parameters

}  // namespace velmo4
