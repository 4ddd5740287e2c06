// Fuzz target: a MAT file, walked matrix by matrix with the MAT reader,
// then continued as a result file of model unit A (the run option
// ContinueSimulation: the checks against the model, one appended row, the
// closing rewrite of "data_1"), then walked again.
#include <cstdint>
#include <memory>
#include <string>

#include "files/matfile/matfile.h"
#include "files/save_flags.h"
#include "files/simulation_input.h"
#include "files/simulation_result.h"
#include "runtime/common_base_exceptions.h"
#include "runtime/run_globals.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// Reads every matrix of the file in each way its type allows.
void walk(const std::string& path) {
    matfile::MATFile file(path);
    try {
        file.open(matfile::MATFile::OPEN_READ);
        for (bool positioned = file.goToFirstMatrix(); positioned; positioned = file.goToNextMatrix()) {
            for (bool transpose : {false, true}) {
                switch (file.getCurrentMatrixType()) {
                case 0: std::unique_ptr<matfile::Matrix<double>>(file.getCurrentMatrix<double>(transpose)); break;
                case 3: std::unique_ptr<matfile::Matrix<int>>(file.getCurrentMatrix<int>(transpose)); break;
                case 5: {
                    std::unique_ptr<matfile::CharMatrix> text(file.getCurrentMatrixAsChar(transpose));
                    if (text->rows() > 0) text->getRowAsString(text->rows() - 1);
                    if (text->cols() > 0) text->getColAsString(text->cols() - 1);
                    break;
                }
                default: break;
                }
            }
        }
        file.goToMatrix("data_2");
        file.close();
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpRun();
    // The record holds the example's start values, as the seed files do.
    globalSaveFlags = defaultSaveFlags;
    read_xml_input(std::string(SIM_SOURCE_DIR) + "/examples/Velmo4_init.sim", globalData, globalSimOptions);
    globalSimOptions->ContinueSimulation = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string path = fuzz::writeInputFile(bytes, size, ".mat");
    walk(path);
    resultFileName = const_cast<char*>(path.c_str());
    globalData->time = globalSimOptions->start;
    if (initializeResult(0, globalData->nStates, globalData->nAlgebraic, globalData->nParameters) == 0) {
        try {
            globalData->time = globalSimOptions->stop;
            emit();
        } catch (const TerminateSimulationException&) {
        }
        deinitializeResult();
    }
    resultFileName = nullptr;
    walk(path);
    return 0;
}
