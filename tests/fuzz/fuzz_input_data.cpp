// Fuzz target: an input data file, as a MAT file of the result-file layout
// and as a text matrix file, read for the test unit "DataDriven" (inputs
// u, w[1] and w[2]), then every input's value asked for at a few times.
#include <cstdint>
#include <string>

#include "files/simulation_data_input.h"
#include "runtime/run_globals.h"
#include "runtime/time_event_queue.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const double kTimes[] = {-1.0, 0.0, 0.5, 1.0, 1.0, 2.5, 1e300};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    for (const char* suffix : {".mat", ".txt"}) {
        globalSimOptions->InputVariableDataFile = fuzz::writeInputFile(bytes, size, suffix);
        readDataInputFile(globalSimOptions);
        for (int input = -1; input <= globalData->nInputVars; ++input) {
            if (!existsDataInputForInputVariable(input)) continue;
            for (double time : kTimes) getDataInputForInputVariable(input, time);
        }
        while (!TimeEventQueueEmpty()) TimeEventQueuePop();
    }
    globalSimOptions->InputVariableDataFile.clear();
    readDataInputFile(globalSimOptions);
    return 0;
}
