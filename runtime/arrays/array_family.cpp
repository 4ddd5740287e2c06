// Assertion failures of the shared array templates, quoted in the family's
// own names.
#include "runtime/arrays/array_family.h"

#include <string>

#include "runtime/sim_assert.h"

namespace array_impl {

void familyAssertionFailed(bool integerFamily, const char* realText, const char* file, int line,
                           const char* function) {
    std::string text = realText;
    if (integerFamily) {
        const std::string from = "base_array", to = "integer_array";
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    simAssertionFailed(text.c_str(), file, line, function);
}

}  // namespace array_impl
