// Fuzz target: an init file in the older text format, read into model
// unit A's record as the driver reads it, then the run settings check.
#include <cstdint>
#include <sstream>
#include <string>

#include "files/simulation_input.h"
#include "runtime/simulation_debug.h"
#include "tests/fixtures/init_file_record.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::returnRefusalsToTheTarget();
    selectedDbgLevel = LOG_DEBUG;
    selectedDbgSubsys = SUBSYS_ALL;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    InitFileRecord record;
    SIM_OPTIONS options;
    std::stringbuf source(std::string(reinterpret_cast<const char*>(bytes), size));
    try {
        read_text_init(&source, "fuzz.txt", record.data, &options);
        check_run_settings(&options);
    } catch (const fuzz::InputRefused&) {
    }
    return 0;
}
