// Applies a checked settings record: simulation attributes and options to
// the options record and the save bits, start values and per-variable
// flags to the model data record.
#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>

#include "files/save_flags.h"
#include "files/simulation_input.h"
#include "runtime/sim_assert.h"
#include "runtime/simulation_debug.h"

namespace {

// Carries a parsed and checked settings record into the options, the save bits and the model data.
// set_init_data drives it: simulation attributes first, then the options in list order, then fresh
// flag tables, then the variables one by one until one is refused. A refusal undoes nothing, so
// options, save bits and earlier variables keep what was written. The flag tables must exist
// before the first variable is placed, because placeParameter reads the old saFlags entry to keep
// the sensitivity count right.
const char* nameAt(const char** names, long position) {
    return names != nullptr ? get_empty_string(names[position]) : "";
}

// Only the first six characters count, so "String" and "StringX" both match; a null type is
// treated as numeric.
bool isStringType(const char* type) { return type != nullptr && std::strncmp(type, "String", 6) == 0; }

// Going through signed char keeps a negative plain-char result negative where plain char is
// unsigned. Callers that test against 0 therefore treat such a result as set.
int booleanOf(const std::string& text) { return static_cast<signed char>(parseBoolean(text.c_str())); }

// An attribute that is absent (null) leaves the option at its earlier value, so whatever the
// caller put there acts as the default.
void applySimulationAttributes(const SIM_Simulation& simulation, SIM_OPTIONS* options) {
    if (simulation.start) options->start = atof_extended(simulation.start);
    if (simulation.end) options->stop = atof_extended(simulation.end);
    if (simulation.method) options->method = simulation.method;
    if (simulation.stepSize) options->stepSize = atof_extended(simulation.stepSize);
    if (simulation.outputSteps) options->outputSteps = static_cast<double>(saturatingAtol(simulation.outputSteps));
    if (simulation.tolerance) options->tolerance = atof_extended(simulation.tolerance);
}

// The bits work in one direction only. The seven in the table can be cleared by a false value but
// not switched on by a true one, while StoreSimulationLog can be set but not cleared. A value that
// is absent changes nothing, so the outcome depends on what globalSaveFlags held before.
void applyOutputSettings(const SIM_Option& option) {
    static const struct {
        const char* name;
        int bit;
    } clearable[] = {
        {"StoreStates", StoreStates},         {"StoreDerivatives", StoreDerivatives},
        {"StoreAlgebraics", StoreAlgebraics}, {"StoreParameters", StoreParameters},
        {"StoreConstants", StoreConstants},   {"StoreProtected", StoreProtected},
        {"StoreEventPoints", StoreEventPoints},
    };
    for (const auto& flag : clearable) {
        const SIM_OptionValue* value = option.findOptionValue(flag.name);
        // Masking with the complement touches this one bit: flags 0111 with bit 0010 become 0101,
        // and a bit already clear stays clear.
        if (value != nullptr && booleanOf(value->value) == 0) globalSaveFlags &= ~flag.bit;
    }
    const SIM_OptionValue* log = option.findOptionValue("StoreSimulationLog");
    if (log != nullptr && booleanOf(log->value) != 0) globalSaveFlags |= StoreSimulationLog;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting globalSaveFlags = "
                                       << std::bitset<32>(static_cast<unsigned>(globalSaveFlags)) << std::endl;
}

// The four values are independent, and an absent one leaves its field alone. The three tolerances
// and sizes use plain strtod rather than atof_extended, so the text "true" gives 0 here and not 1,
// and text after the number is ignored.
void applySolverSettings(const SIM_Option& option, SIM_OPTIONS* options) {
    if (const SIM_OptionValue* value = option.findOptionValue("MaxStepSize")) {
        options->maxStepSize = std::strtod(value->value.c_str(), nullptr);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting maxStepSize = " << options->maxStepSize << std::endl;
    }
    if (const SIM_OptionValue* value = option.findOptionValue("EventHysteresisEpsilon")) {
        options->eventHystersisEps = std::strtod(value->value.c_str(), nullptr);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting eventHystersisEps = " << options->eventHystersisEps << std::endl;
    }
    if (const SIM_OptionValue* value = option.findOptionValue("NonLinearSolverTolerance")) {
        options->nonLinearSolverTolerance = std::strtod(value->value.c_str(), nullptr);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT)
            << "setting nonLinearSolverTolerance = " << options->nonLinearSolverTolerance << std::endl;
    }
    if (const SIM_OptionValue* value = option.findOptionValue("MaxNoInternalSteps")) {
        options->maxInternalSteps = saturatingAtoi(value->value.c_str());
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting maxInternalSteps = " << options->maxInternalSteps << std::endl;
    }
}

// A boolean option value named valueName into field, echoed after text.
void applyBoolean(const SIM_Option& option, const char* valueName, int& field, const char* text) {
    // Without the named value the field keeps its setting and nothing is logged.
    if (const SIM_OptionValue* value = option.findOptionValue(valueName)) {
        field = booleanOf(value->value);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << text << field << std::endl;
    }
}

// Names are compared exactly, case included, and an option with an unknown name is passed over
// without a message. When an option appears twice, both are applied in list order, so the later
// one decides for the values it carries.
void applyOption(const SIM_Option& option, SIM_OPTIONS* options) {
    const std::string& name = option.name;
    if (name == "CheckMinMax") {
        applyBoolean(option, "enable", options->CheckMinMax, "setting option CheckMinMax=");
    } else if (name == "StopAtSteadyState") {
        applyBoolean(option, "enable", options->StopAtSteadyState, "setting option StopAtSteadyState = ");
    } else if (name == "SyncWithRealTime") {
        applyBoolean(option, "enable", options->SyncWithRealTime, "setting option SyncWithRealTime = ");
    } else if (name == "InteractiveCommunication") {
        if (const SIM_OptionValue* value = option.findOptionValue("decimatecommunicationfactor")) {
            options->decimatecommunicationfactor = atof_extended(value->value.c_str());
            SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT)
                << "setting option decimatecommunicationfactor = " << options->decimatecommunicationfactor << std::endl;
        }
    } else if (name == "InputVariableDataFile") {
        if (const SIM_OptionValue* value = option.findOptionValue("FilePath")) {
            options->InputVariableDataFile = value->value;
            SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT)
                << "setting option InputVariableDataFile = " << options->InputVariableDataFile << std::endl;
        }
    } else if (name == "OutputSettings") {
        applyOutputSettings(option);
    } else if (name == "Solver") {
        applySolverSettings(option, options);
    } else if (name == "ContinueSimulation") {
        applyBoolean(option, "enable", options->ContinueSimulation, "setting option ContinueSimulation=");
    }
}

// Flag bytes by name: a name that is not among its kind's names has no
// flag position and writes nothing.
void writeFlags(const SIM_Variable& variable, sim_DATA* data, const char** names, long count, long offset) {
    // The position comes from the name and not from variable.index. A null name table also gives
    // -1, so a model without names gets no flags but still receives its values.
    const int position = get_index(variable.name, names, count);
    if (position < 0) return;
    // Both tables share one layout: states from 0, derivatives from nStates, algebraics from 2 *
    // nStates, parameters from 2 * nStates + nAlgebraic. With 2 states and 3 algebraics, the
    // parameter at position 2 lands at 4 + 3 + 2 = 9. The offsets passed by the callers must stay
    // in step with the size computed in prepare_variable_tables.
    if (data->boundEquation != nullptr) data->boundEquation[offset + position] = variable.useEquation;
    if (data->protectedFlags != nullptr) data->protectedFlags[offset + position] = variable.isProtected;
}

// Returns false so that a caller can warn and give up in one return statement; the false travels
// through placeVariable up to set_init_data, which then stops.
bool refuse(const char* text, const char* name) {
    sim_warning() << text << name << std::endl;
    return false;
}

// Guards array accesses that use an index from the settings file. The lower bound matters as much
// as the upper, since the index is signed.
bool inRange(int index, long count) { return index >= 0 && index < count; }

// Numeric variables are found by name in algvarsNames and their index is not used; string
// variables are the opposite and go by index. The value passed in is the number placeVariable
// already converted.
bool placeAlgebraicKind(const SIM_Variable& variable, sim_DATA* data, double value) {
    const char* name = get_empty_string(variable.name);
    const char* text = get_empty_string(variable.value);
    writeFlags(variable, data, data->algvarsNames, data->nAlgebraic, 2 * data->nStates);
    if (isStringType(variable.type)) {
        if (!inRange(variable.index, data->nStringAlgebraics))
            return refuse("Could not find the algvar variable: ", name);
        // The slot receives its own new[] copy, so it stays valid after read_xml_file frees the
        // settings record.
        data->stringVariables.algebraics[variable.index] = cpp_strdup(text);
    } else {
        const int j = get_index(name, data->algvarsNames, data->nAlgebraic);
        if (j < 0) return refuse("Could not find the algvar variable: ", name);
        data->algebraics[j] = value;
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT)
            << "setting " << name << " simData->algebraics[" << j << "]= " << value << " from " << text
            << " useEquation(" << static_cast<int>(variable.useEquation) << ")" << std::endl;
    }
    // Runs for numeric and string variables alike: one marked as input must also be listed in
    // inputNames, or it is refused although its algebraic slot has been written. The input array
    // holds a second copy of the start value, at a position of its own.
    if (variable.direction == SIM_INPUT) {
        const int k = get_index(name, data->inputNames, data->nInputVars);
        if (k < 0) return refuse("Could not find the input variable: ", name);
        data->inputVars[k] = value;
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting  " << name << " in_simData->algebraics[" << k << "]= " << value
                                           << " from " << text << std::endl;
    }
    if (variable.direction == SIM_OUTPUT) {
        const int k = get_index(name, data->outputNames, data->nOutputVars);
        if (k < 0) return refuse("Could not find the output variable: ", name);
        data->outputVars[k] = value;
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting out_y[" << k << "]= " << value << " from " << text << std::endl;
    }
    return true;
}

// The value goes to the slot given by index, while the flags go to the position found by name. The
// two agree only when the file's indices follow the order of paramNames.
bool placeParameter(const SIM_Variable& variable, sim_DATA* data, double value) {
    const char* name = get_empty_string(variable.name);
    const char* text = get_empty_string(variable.value);
    writeFlags(variable, data, data->paramNames, data->nParameters, 2 * data->nStates + data->nAlgebraic);
    const int index = variable.index;
    if (isStringType(variable.type)) {
        if (!inRange(index, data->nStringParameters)) return refuse("Could not find the param variable: ", name);
        char* copy = cpp_strdup(text);
        data->stringVariables.parameters[index] = copy;
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting  " << name << " simData->stringVariables.parameters[" << index
                                           << "]= " << copy << " from \"" << text << "\"" << std::endl;
        return true;
    }
    if (!inRange(index, data->nParameters)) return refuse("Could not find the param variable: ", name);
    // The count follows the table, also when a parameter appears twice.
    const char flag = variable.saFlag != 0 ? 1 : 0;
    // Adding the difference keeps the sum right on repeats: an entry going from 0 to 1 adds 1, the
    // same parameter again with 1 adds 0, and again with 0 takes 1 away. This needs the count and
    // the table to start from zero together.
    data->nSensitivityParameters += flag - data->saFlags[index];
    data->saFlags[index] = flag;
    data->parameters[index] = value;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting  " << name << " simData->parameters[" << index << "]= " << value
                                       << " from \"" << text << "\" useEquation("
                                       << static_cast<int>(variable.useEquation) << ")" << std::endl;
    return true;
}

// Chooses the destination by kind. The value is converted up front for all kinds, so a string
// variable gets a number as well, which matters only if it is also an input or output.
bool placeVariable(const SIM_Variable& variable, sim_DATA* data) {
    const double value = atof_extended(variable.value);
    const char* name = get_empty_string(variable.name);
    const char* text = get_empty_string(variable.value);
    const int index = variable.index;
    switch (variable.kind) {
    case SIM_STATE:
    case SIM_DYN_STATE:
        // The range test comes before writeFlags, so a refused state leaves no flags behind.
        if (!inRange(index, data->nStates)) return refuse("Could not find the state variable: ", name);
        writeFlags(variable, data, data->stateNames, data->nStates, 0);
        data->states[index] = value;
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT)
            << "setting " << nameAt(data->stateNames, index) << " x[" << index << "]= " << value << " from \"" << text
            << "\" useEquation(" << static_cast<int>(variable.useEquation) << ")" << std::endl;
        return true;
    case SIM_DERIVATIVE:
        // Derivatives are bounded by nStates too, as there is one for each state; only their flag
        // offset differs.
        if (!inRange(index, data->nStates)) return refuse("Could not find the state variable: ", name);
        writeFlags(variable, data, data->derivativeNames, data->nStates, data->nStates);
        data->statesDerivatives[index] = value;
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT)
            << "setting " << name << " simData->statesDerivatives[" << index << "]= " << value << " from " << text
            << " useEquation(" << static_cast<int>(variable.useEquation) << ")" << std::endl;
        return true;
    case SIM_VARIABLE:
    case SIM_DUMMY_DER:
    case SIM_DUMMY_STATE:
    case SIM_DISCRETE:
        return placeAlgebraicKind(variable, data, value);
    case SIM_PARAM:
        return placeParameter(variable, data, value);
    // Kinds not listed above have no slot here. Returning true skips them and lets the remaining
    // variables be placed.
    default:
        return true;
    }
}

}  // namespace

// Can be called again for the same record, as the old tables are released first. Both pointers
// must therefore be null or come from the malloc family, because free is used on them.
void prepare_variable_tables(sim_DATA* data) {
    const long flagCount = 2 * data->nStates + data->nAlgebraic + data->nParameters;
    std::free(data->protectedFlags);
    std::free(data->saFlags);
    // At least one byte is requested because calloc may return null for a size of zero, which
    // would trip the assertion below for a model without variables. With 2 states, 3 algebraics
    // and 4 parameters the size is 4 + 3 + 4 = 11.
    data->protectedFlags = static_cast<char*>(std::calloc(static_cast<size_t>(flagCount > 0 ? flagCount : 1), 1));
    data->saFlags =
        static_cast<char*>(std::calloc(static_cast<size_t>(data->nParameters > 0 ? data->nParameters : 1), 1));
    SIM_ASSERT(data->protectedFlags && data->saFlags);
    data->nSensitivityParameters = 0;
}

// A record without a model still has its options applied and returns true with no variable placed.
bool set_init_data(SIM_Simulation* simulation, sim_DATA* data, SIM_OPTIONS* options) {
    applySimulationAttributes(*simulation, options);
    for (const SIM_Option* option : simulation->options) applyOption(*option, options);

    prepare_variable_tables(data);
    const SIM_Model* model = simulation->model;
    // The announced number is capped by the allocated one so that the loop stays inside the array;
    // a negative number gives no passes at all.
    const int records = model != nullptr ? std::min(model->numOfVariables, model->allocated) : 0;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "Setting start values for " << (model != nullptr ? model->numOfVariables : 0)
                                       << " variables" << std::endl;
    for (int i = 0; i < records; ++i)
        if (!placeVariable(model->variables[i], data)) return false;
    return true;
}
