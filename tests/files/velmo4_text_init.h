// Text init files for model unit A: the header lines and numbered values,
// for the tests of the text format and of the run settings.
#pragma once

#include <string>
#include <vector>

#include "models/velmo4/velmo4_layout.h"

namespace init_file_test {

// Header lines, then the values.
inline std::string textFile(const std::vector<std::string>& header, const std::string& values) {
    std::string text;
    for (const std::string& line : header) text += line + "\n";
    return text + values;
}

inline std::vector<std::string> velmo4Header() {
    return {"0 start", "4 stop", "0.01 step", "1e-06 tolerance", "\"rk4\" method", "\"\" options",
            "3 nx", "13 ny", "19 np", "0 string parameters", "0 string algebraics"};
}

inline std::string numberedValues(int count, double first) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(first + i) + " // value " + std::to_string(i) + "\n";
    return text;
}

inline std::string allValues() { return numberedValues(2 * velmo4::NX + velmo4::NY + velmo4::NP, 1.0); }

}  // namespace init_file_test
