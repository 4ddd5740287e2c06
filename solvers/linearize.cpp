// Linearization at the start point: dx/dt = A x + B u, y = C x + D u by
// forward differences, written as MAT matrices or as one expression text.
#include "solvers/linearize.h"

#include <memory>
#include <sstream>
#include <vector>

#include "files/matfile/matfile.h"
#include "runtime/model_evaluation.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/stop_request.h"
#include "solvers/mode_output.h"
#include "solvers/start_point.h"

namespace {

// The main loop's default tolerance, for a run that sets none: a
// perturbation of 0 would divide by zero.
constexpr double kDefaultPerturbation = 1e-5;
constexpr int kNumberDigits = 32;

using DoubleMatrix = matfile::Matrix<double>;

// Points the record's derivatives and outputs at scratch arrays during the
// difference evaluations; its own arrays are back on every exit.
class ScratchEvaluation {
public:
    ScratchEvaluation()
        : data(globalData),
          ownDerivatives(data->statesDerivatives),
          ownOutputs(data->outputVars),
          baseDerivatives(data->nStates),
          perturbedDerivatives(data->nStates),
          baseOutputs(data->nOutputVars),
          perturbedOutputs(data->nOutputVars) {}
    ~ScratchEvaluation() {
        data->statesDerivatives = ownDerivatives;
        data->outputVars = ownOutputs;
    }
    ScratchEvaluation(const ScratchEvaluation&) = delete;
    ScratchEvaluation& operator=(const ScratchEvaluation&) = delete;

    void intoBase() { pointAt(baseDerivatives, baseOutputs); }
    void intoPerturbed() { pointAt(perturbedDerivatives, perturbedOutputs); }
    double derivativeDifference(long i) const { return perturbedDerivatives[i] - baseDerivatives[i]; }
    double outputDifference(long i) const { return perturbedOutputs[i] - baseOutputs[i]; }

private:
    void pointAt(std::vector<double>& derivatives, std::vector<double>& outputs) {
        data->statesDerivatives = derivatives.data();
        data->outputVars = outputs.data();
    }

    sim_DATA* data;
    double* ownDerivatives;
    double* ownOutputs;
    std::vector<double> baseDerivatives, perturbedDerivatives, baseOutputs, perturbedOutputs;
};

// One of the four matrices: which values are perturbed, which results are
// differenced, and the evaluations of the base and the perturbed point.
struct Difference {
    double* (*perturbed)();
    bool ofOutputs;
    void (*baseEvaluation)();
    void (*perturbedEvaluation)();
};

double* states() { return globalData->states; }
double* inputs() { return globalData->inputVars; }

void inputsThenModel() {
    input_function();
    evaluateModel();
}
void modelOnly() { evaluateModel(); }
void inputsThenDerivatives() {
    input_function();
    functionODE();
}
void modelWithOutputFunction() {
    evaluateModel();
    output_function();
}
void inputsThenModelWithOutputFunction() {
    input_function();
    modelWithOutputFunction();
}

const Difference kA = {states, false, inputsThenModel, modelOnly};
const Difference kB = {inputs, false, inputsThenDerivatives, inputsThenDerivatives};
const Difference kC = {states, true, modelWithOutputFunction, modelWithOutputFunction};
const Difference kD = {inputs, true, inputsThenModelWithOutputFunction, inputsThenModelWithOutputFunction};

// Element by element, row by row, each with its own base and perturbed
// evaluation; the perturbation is undone by subtracting it again. A stop
// request ends the run before the next element.
void fill(DoubleMatrix* matrix, const Difference& difference, double delta, ScratchEvaluation& scratch) {
    if (matrix == nullptr) return;
    for (int32_t i = 0; i < matrix->rows(); ++i) {
        for (int32_t j = 0; j < matrix->cols(); ++j) {
            endRunIfStopRequested();
            scratch.intoBase();
            difference.baseEvaluation();
            scratch.intoPerturbed();
            difference.perturbed()[j] += delta;
            difference.perturbedEvaluation();
            difference.perturbed()[j] -= delta;
            const double change = difference.ofOutputs ? scratch.outputDifference(i) : scratch.derivativeDifference(i);
            (*matrix)(i, j) = change / delta;
        }
    }
}

std::unique_ptr<DoubleMatrix> matrixIf(bool exists, const char* name, long rows, long cols) {
    if (!exists) return nullptr;
    return std::make_unique<DoubleMatrix>(name, static_cast<int32_t>(rows), static_cast<int32_t>(cols), false);
}

// rowCount rows of columnCount elements each: "{a,b},{c,d}".
void appendRows(std::string& text, const DoubleMatrix* matrix, long rowCount, long columnCount) {
    for (long r = 0; r < rowCount; ++r) {
        text += "{";
        for (long c = 0; c < columnCount; ++c) {
            if (c > 0) text += ",";
            text += doubleToNumora((*matrix)(static_cast<int32_t>(r), static_cast<int32_t>(c)));
        }
        text += r + 1 < rowCount ? "}," : "}";
    }
}

}  // namespace

std::string doubleToNumora(double x) {
    std::ostringstream number;
    number.precision(kNumberDigits);
    number << x;
    return "N[Valparse[Textswap[\"" + number.str() + "\",\"e\"->\"*1.0*10^\"]]]";
}

int linearize(double delta, bool textMode, bool customInit, const char* customInitFile) {
    if (customInit && customInitFile == nullptr) return writeDefaultCustomInitializationFile();
    if (delta == 0.0) delta = kDefaultPerturbation;

    const sim_DATA* data = globalData;
    const long nStates = data->nStates, nInputs = data->nInputVars, nOutputs = data->nOutputVars;
    std::unique_ptr<DoubleMatrix> A = matrixIf(nStates >= 1, "A", nStates, nStates);
    std::unique_ptr<DoubleMatrix> B = matrixIf(nInputs >= 1, "B", nStates, nInputs);
    std::unique_ptr<DoubleMatrix> C = matrixIf(nOutputs >= 1, "C", nOutputs, nStates);
    std::unique_ptr<DoubleMatrix> D = matrixIf(nInputs >= 1 && nOutputs >= 1, "D", nOutputs, nInputs);

    ModeEventData eventData;
    const int prepared = prepareStartPoint(customInit ? customInitFile : nullptr);
    if (prepared != 0) return prepared;

    try {
        modelWithOutputFunction();
        ScratchEvaluation scratch;
        fill(A.get(), kA, delta, scratch);
        fill(B.get(), kB, delta, scratch);
        fill(C.get(), kC, delta, scratch);
        fill(D.get(), kD, delta, scratch);
    } catch (const Exception& e) {
        return reportLinearizingError(e.what());
    }

    if (!textMode) return writeModeMatFile("linearizedModel.mat", {A.get(), B.get(), C.get(), D.get()});
    std::string text = "Plantform[{\n{";
    appendRows(text, A.get(), nStates, nStates);
    text += "},{";
    appendRows(text, B.get(), nStates, nInputs);
    text += "},{";
    appendRows(text, C.get(), nOutputs, nStates);
    text += "},{";
    appendRows(text, D.get(), nOutputs, nInputs);
    text += "}}]\n";
    return writeModeTextFile("linearizedModel.txt", text);
}
