// The custom initialization: the file's values applied to the model, the
// free entries fitted by NEWUOA to the targets, and the default file.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "files/simulation_input.h"
#include "platform/replacing_file.h"
#include "runtime/model_unit.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/stop_request.h"
#include "runtime/unusable_input.h"
#include "solvers/custom_initialization.h"
#include "solvers/numerics/newuoa.h"

namespace {

// Groups of the model a file entry may name, searched in this order.
enum VariableGroup { STATE = 0, DERIVATIVE = 1, PARAMETER = 2, INPUT = 3, OUTPUT = 4, GROUP_COUNT = 5 };
// Marks an entry whose name the model does not have. isFree and isTarget are both false for it, so
// the fit passes over it.
constexpr int kNoGroup = -1;

constexpr double kFirstRadius = 50.0;
constexpr double kFinalRadius = 1e-9;
constexpr fortran_integer kSilent = 0;
constexpr fortran_integer kMaxEvaluations = 50000;
// The fit's work array grows with the square of the free entries; a file
// that frees more than such an array holds is unusable.
constexpr size_t kMaxWorkspaceBytes = size_t{256} << 20;
constexpr int kFitFailed = -1;

// The fit's view of the entries, read by its objective.
int var_n = 0;
// var_type and var_index run parallel to the record's entries: position i tells where entry i
// lives in the model.
std::vector<int> var_type;
std::vector<long> var_index;
// These two point into the caller's record and are valid only while customInitialization runs.
const std::vector<bool>* var_fixed = nullptr;
const std::vector<double>* var_value = nullptr;

// Indexed by group, so the order must follow VariableGroup.
const char* const foundTexts[GROUP_COUNT] = {" found state ", " found derivative ", " found parameter ",
                                             " found input ", " found output "};

long groupCount(int group) {
    const sim_DATA* data = globalData;
    switch (group) {
    case STATE:
    case DERIVATIVE: return data->nStates;
    case PARAMETER: return data->nParameters;
    case INPUT: return data->nInputVars;
    default: return data->nOutputVars;
    }
}

const char** groupNames(int group) {
    const sim_DATA* data = globalData;
    switch (group) {
    case STATE: return data->stateNames;
    case DERIVATIVE: return data->derivativeNames;
    case PARAMETER: return data->paramNames;
    case INPUT: return data->inputNames;
    default: return data->outputNames;
    }
}

// Taken afresh at every use: model calls may repoint the record's arrays.
double& variable(int group, long index) {
    sim_DATA* data = globalData;
    switch (group) {
    case STATE: return data->states[index];
    case DERIVATIVE: return data->statesDerivatives[index];
    case PARAMETER: return data->parameters[index];
    case INPUT: return data->inputVars[index];
    default: return data->outputVars[index];
    }
}

// Entries not marked fixed are the unknowns that NEWUOA varies.
bool isFree(int entry) { return var_type[entry] != kNoGroup && !(*var_fixed)[entry]; }
// Entries marked fixed are not held at their value: it is the target that the evaluated model
// should reach.
bool isTarget(int entry) { return var_type[entry] != kNoGroup && (*var_fixed)[entry]; }

// The first group (in search order) with a variable of that name.
bool findVariable(const std::string& name, int& group, long& index) {
    // group and index are the caller's variables and keep the position of the match on return. A
    // name that occurs as both state and output resolves to the state.
    for (group = 0; group < GROUP_COUNT; ++group) {
        const char** names = groupNames(group);
        if (names == nullptr) continue;
        for (index = 0; index < groupCount(group); ++index)
            if (names[index] != nullptr && name == names[index]) return true;
    }
    return false;
}

// The text as an XML attribute value.
std::string attributeText(const char* text) {
    std::string escaped;
    // Each source character is handled once, so the "&" of an inserted entity is not escaped
    // again: a<b becomes a&lt;b.
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += *c; break;
        }
    }
    return escaped;
}

// Clears the fit's view of the entries on every exit, a stop included.
struct FitView {
    ~FitView() {
        var_n = 0;
        var_fixed = nullptr;
        var_value = nullptr;
    }
};

}  // namespace

int customInitialization(customInitializationData& record) {
    const FitView view;
    // Only the entries read take part; the count may announce more.
    var_n = record.next;
    var_type.assign(var_n, kNoGroup);
    var_index.assign(var_n, 0);
    var_fixed = &record.fixed;
    var_value = &record.values;

    std::vector<double> x;
    for (int i = 0; i < var_n; ++i) {
        const std::string& name = record.names[i];
        int group;
        long index;
        if (!findVariable(name, group, index)) {
            SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT)
                << "No variable " << name << " in the model: entry ignored." << std::endl;
            continue;
        }
        var_type[i] = group;
        var_index[i] = index;
        variable(group, index) = record.values[i];
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << foundTexts[group] << name << " = " << record.values[i] << " fixed = "
                                           << (record.fixed[i] ? "true" : "false") << std::endl;
        if (!record.fixed[i]) x.push_back(record.values[i]);
    }

    // A file of at most 256 MiB holds far fewer entries than an int counts.
    fortran_integer freeCount = static_cast<fortran_integer>(x.size());
    fortran_integer interpolationPoints = 2 * freeCount + 1;
    const size_t workspaceDoubles = newuoa_workspace_size(freeCount, interpolationPoints);
    if (workspaceDoubles > kMaxWorkspaceBytes / sizeof(double)) {
        sim_error() << "The custom initialization file frees " << freeCount
                    << " entries, more than the fit can take." << std::endl;
        endOnUnusableInput(kUnusableInitFile);
    }
    double firstRadius = kFirstRadius;
    double finalRadius = kFinalRadius;
    fortran_integer printLevel = kSilent;
    fortran_integer maxEvaluations = kMaxEvaluations;
    std::vector<double> workspace(workspaceDoubles);
    // Without free entries NEWUOA refuses its arguments; the targets are
    // then only evaluated.
    newuoa_(&freeCount, &interpolationPoints, x.data(), &firstRadius, &finalRadius, &printLevel, &maxEvaluations,
            workspace.data(), customInitializationResidual);
    double f;
    customInitializationResidual(&freeCount, x.data(), &f);

    for (int i = 0; i < var_n; ++i)
        if (var_type[i] != kNoGroup)
            SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT)
                << " " << record.names[i] << " = " << variable(var_type[i], var_index[i]) << std::endl;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << " Residual value " << f << std::endl;

    // Values that are not numbers ("nan", "inf" in the file, or reached by
    // the model) make the fit meaningless.
    if (!std::isfinite(f)) {
        sim_error() << "In custom initialization. System of initial equations are not consistent." << std::endl;
        std::cerr << "(Least Square function value is " << f << ")" << std::endl;
        return kFitFailed;
    }
    return 0;
}

// A stop request ends the fit here, unwinding through NEWUOA.
extern "C" int customInitializationResidual(fortran_integer*, double* x, double* f) {
    endRunIfStopRequested();
    long k = 0;
    for (int j = 0; j < var_n; ++j)
        if (isFree(j)) variable(var_type[j], var_index[j]) = x[k++];

    acceptedStep = 0;
    functionODE();
    functionDAE_output();
    functionDAE_output2();
    output_function();
    acceptedStep = 1;

    double sum = 0.0;
    for (int j = 0; j < var_n; ++j) {
        if (!isTarget(j)) continue;
        const double deviation = variable(var_type[j], var_index[j]) - (*var_value)[j];
        sum += deviation * deviation;
    }
    *f = sum;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_INIT) << "Current residual = " << *f << std::endl;
    return 0;
}

void freeCustomInitializationData(customInitializationData& record) { record = customInitializationData(); }

bool generateDefaultXmlFile() {
    const sim_DATA* data = globalData;
    const std::string fileName = std::string(data->modelName) + "_customInitialization.xml";
    platform::ReplacingFile replacement(fileName);
    std::FILE* file = replacement.created() ? std::fopen(replacement.temporaryPath().c_str(), "w") : nullptr;
    if (file == nullptr) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Failed to create initialization file: " << fileName << std::endl;
        return false;
    }
    const long firstParameterFlag = 2 * data->nStates + data->nAlgebraic;
    auto parameterIsFree = [&](long j) {
        return data->initFixed == nullptr || data->initFixed[firstParameterFlag + j] == 0;
    };
    long freeParameters = 0;
    for (long j = 0; j < data->nParameters; ++j)
        if (parameterIsFree(j)) ++freeParameters;

    std::fprintf(file, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<!DOCTYPE data>");
    std::fprintf(file, "<data size=\"%li\">\n", 2 * data->nStates + freeParameters + data->nInputVars +
                                                   data->nOutputVars);
    auto line = [file](const char* name, const char* fixed, const char* type) {
        std::fprintf(file, "\t<elem variable=\"%s\" value=\"0\" fixed=\"%s\" type=\"%s\"/>\n",
                     attributeText(name).c_str(), fixed, type);
    };
    for (long i = 0; i < data->nStates; ++i) line(data->stateNames[i], "false", "state");
    for (long i = 0; i < data->nStates; ++i) line(data->derivativeNames[i], "true", "derivative");
    for (long j = 0; j < data->nParameters; ++j)
        if (parameterIsFree(j)) line(data->paramNames[j], "false", "parameter");
    for (long i = 0; i < data->nInputVars; ++i) line(data->inputNames[i], "true", "input");
    for (long i = 0; i < data->nOutputVars; ++i) line(data->outputNames[i], "false", "output");
    std::fprintf(file, "</data>");

    const bool written = !std::ferror(file);
    if (std::fclose(file) != 0 || !written || !replacement.replaceFinal()) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Failed to create initialization file: " << fileName << std::endl;
        return false;
    }
    return true;
}
