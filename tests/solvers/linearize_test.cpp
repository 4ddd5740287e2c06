// The linearization on a scripted unit with every group: the four
// matrices by forward differences in text and MAT form, the record's own
// arrays afterwards, the default perturbation, a unit without inputs and
// outputs, and the number text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"
#include "solvers/linearize.h"
#include "tests/fixtures/working_directory.h"
#include "tests/solvers/state_space_unit.h"

namespace {

// Linearizes a scripted unit and checks the matrices A, B, C and D in both output forms. Text
// results are compared as whole files, with the expected numbers wrapped by this helper; MAT
// results are read back into StoredMatrix records and compared field by field. Further tests watch
// the model record itself, because linearize points it at other arrays while it forms the
// differences and has to put the original ones back, even when an evaluation throws.
std::string number(const std::string& digits) {
    return "N[Valparse[Textswap[\"" + digits + "\",\"e\"->\"*1.0*10^\"]]]";
}

// A copy of one matrix that stays valid after the file is closed. Entry (r, c) is at columnMajor[c
// * rows + r].
struct StoredMatrix {
    std::string name;
    int32_t rows, cols;
    std::vector<double> columnMajor;
};

// Returns the matrices in file order, so callers can check the order as well as the contents; a
// file without matrices gives an empty vector.
std::vector<StoredMatrix> readMatrices(const std::string& path) {
    matfile::MATFile file(path);
    file.open(matfile::MATFile::OPEN_READ);
    std::vector<StoredMatrix> matrices;
    for (bool more = file.goToFirstMatrix(); more; more = file.goToNextMatrix()) {
        std::unique_ptr<matfile::Matrix<double>> m(file.getCurrentMatrix<double>(false));
        // The values are copied because the matrix is deleted at the end of each pass.
        matrices.push_back({file.getCurrentMatrixName(), m->rows(), m->cols(),
                            std::vector<double>(m->data(), m->data() + m->rows() * m->cols())});
    }
    return matrices;
}

class Linearization : public state_space_unit::StartPointTest<1, 1> {};
class LinearizationWithoutInputsAndOutputs : public state_space_unit::StartPointTest<0, 0> {};

TEST_F(Linearization, MatricesByForwardDifferencesAsText) {
    ASSERT_EQ(linearize(state_space_unit::kPerturbation, true, false, nullptr), 0);
    // The text lists each matrix row by row. The 2.5 in A is a forward difference of a square at
    // 1, ((1 + d)^2 - 1) / d = 2 + d with d = 0.5, and not the exact derivative 2.
    EXPECT_EQ(fileContent("linearizedModel.txt"),
              "Plantform[{\n{{" + number("2.5") + "," + number("3") + "},{" + number("4") + "," + number("-1") +
                  "}},{{" + number("5") + "},{" + number("-1") + "}},{{" + number("7") + "," + number("2.25") +
                  "}},{{" + number("5") + "}}}]\n");
    EXPECT_FALSE(fileExists("linearizedModel.mat"));
}

TEST_F(Linearization, MatFileHoldsTheFourMatricesColumnMajor) {
    ASSERT_EQ(linearize(state_space_unit::kPerturbation, false, false, nullptr), 0);
    const std::vector<StoredMatrix> matrices = readMatrices("linearizedModel.mat");
    ASSERT_EQ(matrices.size(), 4u);
    // The same A as in the text, {{2.5, 3}, {4, -1}}, is stored by columns as 2.5, 4, 3, -1.
    const StoredMatrix expected[] = {{"A", 2, 2, {2.5, 4, 3, -1}},
                                     {"B", 2, 1, {5, -1}},
                                     {"C", 1, 2, {7, 2.25}},
                                     {"D", 1, 1, {5}}};
    for (size_t m = 0; m < 4; ++m) {
        EXPECT_EQ(matrices[m].name, expected[m].name);
        EXPECT_EQ(matrices[m].rows, expected[m].rows) << expected[m].name;
        EXPECT_EQ(matrices[m].cols, expected[m].cols) << expected[m].name;
        EXPECT_EQ(matrices[m].columnMajor, expected[m].columnMajor) << expected[m].name;
    }
    EXPECT_FALSE(fileExists("linearizedModel.txt"));
}

TEST_F(Linearization, RecordKeepsItsOwnArraysWithTheStartPoint) {
    // The pointers are taken before the call, so the later checks can tell the record's own arrays
    // from any that linearize puts in their place.
    double* derivatives = data->statesDerivatives;
    double* outputs = data->outputVars;
    ASSERT_EQ(linearize(state_space_unit::kPerturbation, true, false, nullptr), 0);
    EXPECT_EQ(data->statesDerivatives, derivatives);
    EXPECT_EQ(data->outputVars, outputs);
    // The evaluation before the differences: 1 + 3*2 + 5, 4 - 2 - 1, 7 + 2 + 2.
    EXPECT_EQ(derivatives[0], 12.0);
    EXPECT_EQ(derivatives[1], 1.0);
    EXPECT_EQ(outputs[0], 11.0);
    // Exact values: subtracting the perturbation again gives them back.
    EXPECT_EQ(data->states[0], 1.0);
    // The input was perturbed too, for B and D, and has to be back at its start value.
    EXPECT_EQ(data->inputVars[0], 1.0);
}

TEST_F(Linearization, ArraysAreBackWhenAnEvaluationFails) {
    double* derivatives = data->statesDerivatives;
    double* outputs = data->outputVars;
    // Throws only while the record points at other arrays. The evaluation at the start point
    // therefore succeeds and the failure falls in the middle of the differences, where the arrays
    // still have to be restored.
    scripted_unit::outputFunction = [derivatives] {
        if (localData->statesDerivatives != derivatives) throw matfile::MATFileError("table lost");
        return 0;
    };
    testing::internal::CaptureStderr();
    // The exception does not leave linearize: it becomes the return value -3 and one line on
    // stderr, and no result file is left.
    EXPECT_EQ(linearize(state_space_unit::kPerturbation, false, false, nullptr), -3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]: Linearizing model :table lost\n");
    EXPECT_EQ(data->statesDerivatives, derivatives);
    EXPECT_EQ(data->outputVars, outputs);
    EXPECT_FALSE(fileExists("linearizedModel.mat"));
}

TEST_F(Linearization, ZeroPerturbationUsesTheDefaultTolerance) {
    // A perturbation of 0 cannot serve as a divisor, so it selects the default, here 1e-5.
    ASSERT_EQ(linearize(0.0, false, false, nullptr), 0);
    const std::vector<StoredMatrix> matrices = readMatrices("linearizedModel.mat");
    ASSERT_FALSE(matrices.empty());
    // ((1 + d)^2 - 1) / d = 2 + d
    EXPECT_NEAR(matrices[0].columnMajor[0], 2.0 + 1e-5, 1e-9);
    // Index 2 is row 0, column 1. That term is linear, so its difference is 3 whatever the
    // perturbation.
    EXPECT_NEAR(matrices[0].columnMajor[2], 3.0, 1e-9);
}

TEST_F(LinearizationWithoutInputsAndOutputs, OnlyAIsWritten) {
    ASSERT_EQ(linearize(state_space_unit::kPerturbation, false, false, nullptr), 0);
    const std::vector<StoredMatrix> matrices = readMatrices("linearizedModel.mat");
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_EQ(matrices[0].name, "A");
    ASSERT_EQ(linearize(state_space_unit::kPerturbation, true, false, nullptr), 0);
    // B keeps one empty row for each of the two states, while C and D have no rows at all.
    EXPECT_EQ(fileContent("linearizedModel.txt"),
              "Plantform[{\n{{" + number("2.5") + "," + number("3") + "},{" + number("4") + "," + number("-1") +
                  "}},{{},{}},{},{}}]\n");
}

TEST(NumberText, ThirtyTwoSignificantDigitsInTheGeneralNotation) {
    const struct {
        double value;
        const char* digits;
    } cases[] = {{0.5, "0.5"},
                 {-2.0, "-2"},
                 {0.1, "0.10000000000000000555111512312578"},
                 {1e-5, "1.0000000000000000818030539140313e-05"},
                 {1e300, "1.0000000000000000525047602552044e+300"}};
    // Trailing zeros are dropped, as in 0.5 and -2, while 0.1 shows the digits of its nearest
    // double. Very small and very large values switch to an exponent, which the wrapper turns into
    // a power of ten.
    for (const auto& c : cases) EXPECT_EQ(doubleToNumora(c.value), number(c.digits)) << c.digits;
}

}  // namespace
