// The output files of the linearization and the initial-values export.
#include "solvers/mode_output.h"

#include <cstdio>
#include <iostream>

#include "runtime/simulation_debug.h"

namespace {

// Writes a text or a list of matrices to disk and turns a failure on the way into a message on
// sim_error and the status -3, which callers can pass on as their own result.
constexpr int kOutputFailed = -3;

}  // namespace

int writeModeTextFile(const char* fileName, const std::string& text) {
    std::FILE* file = std::fopen(fileName, "w");
    if (file == nullptr) {
        sim_error() << "Opening file" << std::endl;
        return kOutputFailed;
    }
    // The result is kept until after fclose, so a short write still closes the file; buffered data
    // may fail to reach the disk only at that point.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // A file cut short must not pass for a result.
    if (std::fclose(file) != 0 || !written) {
        sim_error() << "Writing file " << fileName << std::endl;
        return kOutputFailed;
    }
    return 0;
}

int writeModeMatFile(const char* fileName, const std::vector<const matfile::Matrix<double>*>& matrices) {
    try {
        matfile::MATFile file(fileName);
        file.open(matfile::MATFile::OPEN_CREATE);
        for (const matfile::Matrix<double>* matrix : matrices)
            if (matrix != nullptr) matrix->writeToFile(file);
        // Closing inside the try block lets an Exception from it be reported like one from a
        // write.
        file.close();
    } catch (const Exception& e) {
        return reportLinearizingError(e.what());
    }
    return 0;
}

int reportLinearizingError(const char* what) {
    sim_error() << "Linearizing model :" << what << std::endl;
    return kOutputFailed;
}
