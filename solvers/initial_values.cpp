// The initial-values export: every variable group at the start point, as
// 2-row MAT matrices (values in row 1) or as a nested name-value list.
#include "solvers/initial_values.h"

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/matfile/matfile.h"
#include "runtime/model_evaluation.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "solvers/linearize.h"
#include "solvers/mode_output.h"
#include "solvers/start_point.h"

namespace {

using DoubleMatrix = matfile::Matrix<double>;

// Exports the model's values at the start point. The groups are sized from the record first, then
// the start point is prepared and the model and its outputs are evaluated, and only then are the
// values copied into the matrices. Both output forms read from these matrices, so the text and the
// MAT file show the same evaluation. A failed preparation or evaluation returns before an output
// file is written.
constexpr int32_t kRows = 2;
constexpr int32_t kValueRow = 1;

// One variable group: its matrix (null when the group is empty) and the
// names the text lists it under.
struct ValueGroup {
    // Empty groups have no matrix, so code that reads it must first check the pointer or the
    // count.
    std::unique_ptr<DoubleMatrix> matrix;
    long count;
    const char** names;
};

ValueGroup makeGroup(const char* name, long count, const char** names) {
    ValueGroup group{nullptr, count, names};
    if (count >= 1) group.matrix = std::make_unique<DoubleMatrix>(name, kRows, static_cast<int32_t>(count), false);
    return group;
}

// Row 0 holds zeros; the values are in row 1.
void fillValues(ValueGroup& group, const double* values) {
    if (!group.matrix) return;
    for (int32_t i = 0; i < group.matrix->cols(); ++i) {
        (*group.matrix)(0, i) = 0.0;
        (*group.matrix)(kValueRow, i) = values[i];
    }
}

// Appends name-value pairs such as {"x",...},{"y",...} without the group's outer braces, which the
// caller supplies. An empty group adds nothing, and its null matrix is not touched because the
// loop does not run.
void appendGroup(std::string& text, const ValueGroup& group) {
    for (long i = 0; i < group.count; ++i) {
        if (i > 0) text += ",";
        text += "{\"";
        text += group.names[i];
        text += "\",";
        text += doubleToNumora((*group.matrix)(kValueRow, static_cast<int32_t>(i)));
        text += "}";
    }
}

}  // namespace

int initial_values(bool textMode, bool customInit, const char* customInitFile) {
    // Only the default file is wanted here, so this returns before the start point is prepared.
    if (customInit && customInitFile == nullptr) return writeDefaultCustomInitializationFile();

    const sim_DATA* data = globalData;
    ValueGroup states = makeGroup("states", data->nStates, data->stateNames);
    // A derivative is listed under its state's name.
    ValueGroup derivatives = makeGroup("derivatives", data->nStates, data->stateNames);
    ValueGroup inputs = makeGroup("inputs", data->nInputVars, data->inputNames);
    ValueGroup outputs = makeGroup("outputs", data->nOutputVars, data->outputNames);
    ValueGroup algebraics = makeGroup("algebraics", data->nAlgebraic, data->algvarsNames);
    ValueGroup parameters = makeGroup("parameters", data->nParameters, data->paramNames);

    ModeEventData eventData;
    const int prepared = prepareStartPoint(customInit ? customInitFile : nullptr);
    if (prepared != 0) return prepared;

    try {
        evaluateModel();
        // Follows evaluateModel and precedes the copying, so that the outputs group receives the
        // values computed for this point.
        output_function();
        fillValues(states, data->states);
        fillValues(derivatives, data->statesDerivatives);
        fillValues(inputs, data->inputVars);
        fillValues(outputs, data->outputVars);
        fillValues(algebraics, data->algebraics);
        fillValues(parameters, data->parameters);
    } catch (const Exception& e) {
        return reportLinearizingError(e.what());
    }

    // The MAT file takes four groups, with null pointers standing for empty ones; algebraics and
    // parameters appear in the text form only.
    if (!textMode)
        return writeModeMatFile("initialValues.mat", {states.matrix.get(), derivatives.matrix.get(),
                                                      inputs.matrix.get(), outputs.matrix.get()});
    // Opens the whole list and its first group; each "},{" closes one group and opens the next. An
    // empty group still leaves its braces, so a model without inputs gives "{{...},{},{...}" and
    // the later groups keep their positions.
    std::string text = "{{";
    // Readers of the text find the groups by position, in this order, which differs from that of
    // the MAT file.
    const ValueGroup* textOrder[] = {&states, &inputs, &outputs, &derivatives, &algebraics, &parameters};
    for (size_t g = 0; g < std::size(textOrder); ++g) {
        if (g > 0) text += "},{";
        appendGroup(text, *textOrder[g]);
    }
    text += "}}\n";
    return writeModeTextFile("initialValues.txt", text);
}
