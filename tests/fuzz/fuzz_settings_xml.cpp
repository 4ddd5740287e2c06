// Fuzz target: an init file in the settings XML format, read into model
// unit A's record as the driver reads it (settings reader, fatal-error
// check, placement of the variables), then the run settings check.
#include <cstdint>
#include <cstdio>

#include "files/save_flags.h"
#include "files/simulation_input.h"
#include "runtime/simulation_debug.h"
#include "tests/fixtures/init_file_record.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::returnRefusalsToTheTarget();
    // Every message and echo is formatted (libFuzzer discards the output).
    selectedDbgLevel = LOG_DEBUG;
    selectedDbgSubsys = SUBSYS_ALL;
    SIM_set_verbose(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    InitFileRecord record;
    SIM_OPTIONS options;
    globalSaveFlags = defaultSaveFlags;
    FILE* file = size > 0 ? fmemopen(const_cast<uint8_t*>(bytes), size, "r") : std::fopen("/dev/null", "r");
    if (file == nullptr) return 0;
    try {
        read_xml_file(file, "fuzz.sim", record.data, &options);
        check_run_settings(&options);
    } catch (const fuzz::InputRefused&) {
    }
    std::fclose(file);
    return 0;
}
