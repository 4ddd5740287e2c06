// The end of a reading that found its input unusable.
#include "runtime/unusable_input.h"

#include <cstdlib>

namespace {

UnusableInputEnd installedEnd = nullptr;

}  // namespace

void setUnusableInputEnd(UnusableInputEnd end) { installedEnd = end; }

void endOnUnusableInput(int status) {
    if (installedEnd != nullptr) installedEnd(status);
    std::exit(status);
}
