// Runs of the built simulators in the linearization and initial-values
// modes: a temporary working directory (the output names are fixed), the
// example init file with changed values, scipy checks of the MAT files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/independent_reader.h"
#include "tests/fixtures/run_process.h"
#include "tests/fixtures/working_directory.h"

class SpecialModeRun : public ::testing::Test {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { std::system(("chmod -R u+w '" + directory + "'; rm -rf '" + directory + "'").c_str()); }

    // The unit's simulator -f <init> with the mode's flags, in the
    // directory; the init file is the unit's example with the values.
    ProcessResult run(const std::vector<std::string>& flags, const std::map<std::string, std::string>& values = {},
                      const std::map<std::string, std::string>& settings = {}) {
        const std::string init = writeExampleInitFile(unit, directory, "Velmo4_init.sim", settings, values);
        std::vector<std::string> args = {"-f", init};
        args.insert(args.end(), flags.begin(), flags.end());
        return runProcess(builtExecutable(unit.executable), args, directory, 120, limits);
    }

    std::string file(const std::string& name) const { return directory + "/" + name; }

    // The named matrix of a MAT file in the directory, as stored.
    std::unique_ptr<matfile::Matrix<double>> matrix(const std::string& fileName, const std::string& name) {
        matfile::MATFile mat(file(fileName));
        mat.open(matfile::MATFile::OPEN_READ);
        if (!mat.goToMatrix(name)) throw matfile::MATFileError("no matrix " + name + " in " + fileName);
        return std::unique_ptr<matfile::Matrix<double>>(mat.getCurrentMatrix<double>(false));
    }

    // The names of the matrices of a MAT file in the directory, in order.
    std::vector<std::string> matrixNames(const std::string& fileName) {
        matfile::MATFile mat(file(fileName));
        mat.open(matfile::MATFile::OPEN_READ);
        std::vector<std::string> names;
        for (bool more = mat.goToFirstMatrix(); more; more = mat.goToNextMatrix())
            names.push_back(mat.getCurrentMatrixName());
        return names;
    }

    // Runs the Python script in the directory with scipy.io as s and numpy
    // as np imported; its assertions decide.
    void checkWithScipy(const std::string& script) {
        const std::string python = pythonWithScipy();
        ASSERT_FALSE(python.empty()) << "scipy is not installed (scripts/setup.sh installs python3-scipy)";
        std::ofstream(file("check.py")) << "import scipy.io as s\nimport numpy as np\n" << script;
        const ProcessResult check = runProcess(python, {"check.py"}, directory);
        EXPECT_EQ(check.exitStatus, 0) << script << check.out << check.err;
    }

    SimulatorUnit unit = kUnitA;  // the simulator that run() starts
    ProcessLimits limits;         // and its bounds
    std::string directory;
};

// A double as Python reads it back exactly.
inline std::string pythonNumber(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The text modes' number: 32 significant digits inside the expression.
inline std::string numoraText(double value) {
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.32g", value);
    return std::string("N[Valparse[Textswap[\"") + digits + "\",\"e\"->\"*1.0*10^\"]]]";
}

// The status the modes' -3 becomes as an exit status.
constexpr int kModeOutputFailed = 256 - 3;
