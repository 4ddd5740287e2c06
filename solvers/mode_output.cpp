// The output files of the linearization and the initial-values export.
#include "solvers/mode_output.h"

#include <cstdio>
#include <iostream>

#include "platform/replacing_file.h"
#include "runtime/simulation_debug.h"
#include "runtime/stop_request.h"

namespace {

// Writes a text or a list of matrices to disk and turns a failure on the way into a message on
// sim_error and the status -3, which callers can pass on as their own result.
constexpr int kOutputFailed = -3;

}  // namespace

int writeModeTextFile(const char* fileName, const std::string& text) {
    endRunIfStopRequested();
    platform::ReplacingFile replacement(fileName);
    std::FILE* file = replacement.created() ? std::fopen(replacement.temporaryPath().c_str(), "w") : nullptr;
    if (file == nullptr) {
        sim_error() << "Opening file" << std::endl;
        return kOutputFailed;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // A file cut short must not pass for a result, nor replace the old one.
    if (std::fclose(file) != 0 || !written) {
        sim_error() << "Writing file " << fileName << std::endl;
        return kOutputFailed;
    }
    // The name cannot be taken (a folder there, say): as if it could not be opened.
    if (!replacement.replaceFinal()) {
        sim_error() << "Opening file" << std::endl;
        return kOutputFailed;
    }
    return 0;
}

int writeModeMatFile(const char* fileName, const std::vector<const matfile::Matrix<double>*>& matrices) {
    endRunIfStopRequested();
    // Where the name cannot be taken, the library's text for a file that
    // cannot be opened, with the name the user gave.
    const std::string notOpened = std::string("Could not open file: ") + fileName;
    platform::ReplacingFile replacement(fileName);
    if (!replacement.created()) return reportLinearizingError(notOpened.c_str());
    try {
        matfile::MATFile file(replacement.temporaryPath());
        file.open(matfile::MATFile::OPEN_CREATE);
        for (const matfile::Matrix<double>* matrix : matrices)
            if (matrix != nullptr) matrix->writeToFile(file);
        file.close();
    } catch (const Exception& e) {
        return reportLinearizingError(e.what());
    }
    if (!replacement.replaceFinal()) return reportLinearizingError(notOpened.c_str());
    return 0;
}

int reportLinearizingError(const char* what) {
    sim_error() << "Linearizing model :" << what << std::endl;
    return kOutputFailed;
}
