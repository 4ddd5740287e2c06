// Fuzz target: a custom initialization file (the flag "ci" of the
// linearization and the initial-values export), read into its record.
#include <cstdint>
#include <string>

#include "solvers/custom_initialization.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::returnRefusalsToTheTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string path = fuzz::writeInputFile(bytes, size, ".xml");
    customInitializationData record;
    try {
        readCustomInitializationFile(path.c_str(), record);
    } catch (const fuzz::InputRefused&) {
    }
    freeCustomInitializationData(record);
    return 0;
}
