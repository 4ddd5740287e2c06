// The shared parts of the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/unusable_input.h"

namespace fuzz {

namespace {

[[noreturn]] void throwRefusal(int status) { throw InputRefused{status}; }

// Holds one path per suffix used so far, since a repeated suffix reuses its file. An empty list
// also means that the exit handler is not registered yet.
std::vector<std::string> writtenFiles;

void removeWrittenFiles() {
    for (const std::string& path : writtenFiles) std::remove(path.c_str());
}

}  // namespace

void returnRefusalsToTheTarget() { setUnusableInputEnd(throwRefusal); }

void setUpRun() {
    returnRefusalsToTheTarget();
    globalSimOptions = new SIM_OPTIONS();
    globalData = initializeDataStruc(DATA_ALL);
    setLocalData(globalData);
}

std::string writeInputFile(const uint8_t* bytes, size_t size, const std::string& suffix) {
    const char* folder = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps fuzzers that run side by
    // side apart: process 42 with suffix ".mat" gets /tmp/simfuzz_42.mat.
    const std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/simfuzz_" +
                             std::to_string(getpid()) + suffix;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot create " + path);
    if (std::find(writtenFiles.begin(), writtenFiles.end(), path) == writtenFiles.end()) {
        if (writtenFiles.empty()) std::atexit(removeWrittenFiles);
        writtenFiles.push_back(path);
    }
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    // Closing flushes the buffer, so a full disk may show only here. fclose comes first in the
    // condition so that the file is closed after a short write too.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write the fuzz input to " + path);
    return path;
}

}  // namespace fuzz
