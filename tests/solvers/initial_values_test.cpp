// The initial-values export on a scripted unit with every group: the four
// MAT matrices with their values in row 1 and zeros in row 0, the text's
// six groups in their order, and empty groups.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"
#include "solvers/initial_values.h"
#include "solvers/linearize.h"
#include "tests/fixtures/working_directory.h"
#include "tests/solvers/state_space_unit.h"

namespace {

// Exports the start point of a scripted unit with initial_values and reads the file back. The
// first argument chooses the form: true writes initialValues.txt, false writes initialValues.mat.
// One fixture has an input and an output, the other has neither, which shows how each form treats
// empty groups.
class InitialValues : public state_space_unit::StartPointTest<1, 1> {};
class InitialValuesWithoutInputsAndOutputs : public state_space_unit::StartPointTest<0, 0> {};

// Takes the number's text from doubleToNumora, so these tests pin names, order and separators but
// not the number format.
std::string entry(const char* name, double value) {
    return std::string("{\"") + name + "\"," + doubleToNumora(value) + "}";
}

TEST_F(InitialValues, MatHoldsStatesDerivativesInputsAndOutputsWithValuesInRowOne) {
    ASSERT_EQ(initial_values(false, false, nullptr), 0);

    matfile::MATFile file("initialValues.mat");
    file.open(matfile::MATFile::OPEN_READ);
    const struct {
        const char* name;
        std::vector<double> values;
    } expected[] = {{"states", {1, 2}}, {"derivatives", {12, 1}}, {"inputs", {1}}, {"outputs", {11}}};
    // The flag must be true before each expected matrix and false after the last, which proves
    // that the file holds these four in this order and no more.
    bool more = file.goToFirstMatrix();
    for (const auto& group : expected) {
        ASSERT_TRUE(more) << group.name;
        EXPECT_EQ(file.getCurrentMatrixName(), group.name);
        // The matrix comes back as a raw pointer that the caller has to delete.
        std::unique_ptr<matfile::Matrix<double>> m(file.getCurrentMatrix<double>(false));
        // The shape is asserted before the loop below indexes row 1 and the expected values by
        // column.
        ASSERT_EQ(m->rows(), 2) << group.name;
        ASSERT_EQ(m->cols(), static_cast<int32_t>(group.values.size())) << group.name;
        for (int32_t i = 0; i < m->cols(); ++i) {
            EXPECT_EQ((*m)(0, i), 0.0) << group.name;
            EXPECT_EQ((*m)(1, i), group.values[i]) << group.name;
        }
        more = file.goToNextMatrix();
    }
    EXPECT_FALSE(more) << "algebraics and parameters are not written";
    EXPECT_FALSE(fileExists("initialValues.txt"));
}

TEST_F(InitialValues, TextListsSixGroupsInItsOrder) {
    ASSERT_EQ(initial_values(true, false, nullptr), 0);
    // states, inputs, outputs, derivatives under the states' names,
    // algebraics, parameters
    EXPECT_EQ(fileContent("initialValues.txt"),
              "{{" + entry("x0", 1) + "," + entry("x1", 2) + "},{" + entry("u", 1) + "},{" + entry("y", 11) + "},{" +
                  entry("x0", 12) + "," + entry("x1", 1) + "},{" + entry("a", 1) + "},{" + entry("k", 3) + "}}\n");
    // Each call writes just the form it was asked for.
    EXPECT_FALSE(fileExists("initialValues.mat"));
}

TEST_F(InitialValuesWithoutInputsAndOutputs, EmptyGroupsLeaveNothingBetweenTheirSeparators) {
    ASSERT_EQ(initial_values(true, false, nullptr), 0);
    // Without the input its contributions 5 and -1 drop out of the derivatives: 12 becomes 7 and 1
    // becomes 2. The empty input and output groups still keep their braces, so the later groups
    // stay in position.
    EXPECT_EQ(fileContent("initialValues.txt"), "{{" + entry("x0", 1) + "," + entry("x1", 2) + "},{},{},{" +
                                                    entry("x0", 7) + "," + entry("x1", 2) + "},{" + entry("a", 0) +
                                                    "},{" + entry("k", 3) + "}}\n");
    ASSERT_EQ(initial_values(false, false, nullptr), 0);
    matfile::MATFile file("initialValues.mat");
    file.open(matfile::MATFile::OPEN_READ);
    EXPECT_TRUE(file.goToMatrix("states"));
    EXPECT_TRUE(file.goToMatrix("derivatives"));
    // In MAT form an empty group is absent altogether, not stored as a matrix without columns.
    EXPECT_FALSE(file.goToMatrix("inputs"));
    EXPECT_FALSE(file.goToMatrix("outputs"));
}

}  // namespace
