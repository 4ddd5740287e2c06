// What the fuzz targets share: a reader's fatal end turned into a throw,
// so that a refused input returns to the target, and inputs handed to
// readers that open files by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Thrown in place of the process end of a reader that refused its input.
struct InputRefused {
    int status;
};

// Installs the throwing end; call once from LLVMFuzzerInitialize.
void returnRefusalsToTheTarget();

// The throwing end, default run options in globalSimOptions and a model
// data record of the linked unit in globalData, as a run of the driver
// has them; for targets whose readers work on the current run.
void setUpRun();

// Writes the input to a file of this process (under TMPDIR or /tmp, the
// name ending in suffix) and returns its path; the file is rewritten by
// every call with the same suffix and removed when the process ends.
std::string writeInputFile(const uint8_t* bytes, size_t size, const std::string& suffix);

}  // namespace fuzz
