// Records of the settings file: life cycle, presence checks, keyword and
// conversion helpers.
#include "files/simulation_settings_io.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/simulation_settings_messages.h"

// Zero keeps the settings messages silent. The masks and return values are the same either way, so
// callers must not rely on text having been printed.
int staticPrintErrors = 0;

// Takes printf-style arguments and returns before touching them while messages are off. Text that
// is not a format of its own goes in through "%s".
void settingsMessage(const char* format, ...) {
    if (!staticPrintErrors) return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

namespace {

// Indexed directly by SIM_variable_kind, so the order must match the enum: SIM_PARAM is 6 and
// entry 6 is "PARAM". SIM_KIND_ABSENT (10) equals the number of entries and serves as the upper
// bound in get_kind_str.
const char* const kKindKeywords[] = {"VARIABLE",    "STATE",    "DYN_STATE", "DUMMY_DER",  "DUMMY_STATE",
                                     "DISCRETE",    "PARAM",    "CONSTANT",  "DERIVATIVE", "UNDEF"};
const char* const kDirectionKeywords[] = {"OUTPUT", "INPUT", "BIDIR"};

// SIM_Variable has no destructor, so its texts must be released here before the array goes. free
// accepts the null of an absent text. The pointers are left dangling, so a record may pass through
// here only once.
void freeVariableTexts(SIM_Variable& variable) {
    std::free(variable.name);
    std::free(variable.value);
    std::free(variable.defaultValue);
    std::free(variable.type);
    std::free(variable.unit);
    std::free(variable.description);
    std::free(variable.equationBound);
}

// Ties a text field of SIM_Simulation, by member pointer, to its absence bit and the name used in
// messages.
struct AttributeCheck {
    char* SIM_Simulation::*field;
    int bit;
    const char* name;
};

// Drives both SIM_check_simulation and SIM_free_simulation. A text field added to SIM_Simulation
// needs a row here, or it is neither reported as absent nor freed.
const AttributeCheck kSimulationChecks[] = {
    {&SIM_Simulation::version, SIM_NO_VERSION, "version"},
    {&SIM_Simulation::start, SIM_NO_START, "start"},
    {&SIM_Simulation::end, SIM_NO_END, "end"},
    {&SIM_Simulation::stepSize, SIM_NO_STEPSIZE, "stepSize"},
    {&SIM_Simulation::outputSteps, SIM_NO_OUTPUTSTEPS, "outputSteps"},
    {&SIM_Simulation::tolerance, SIM_NO_TOLERANCE, "tolerance"},
    {&SIM_Simulation::method, SIM_NO_METHOD, "method"},
    {&SIM_Simulation::filePath, SIM_NO_FILEPATH, "filePath"},
    {&SIM_Simulation::resultFilePath, SIM_NO_RESULTFILEPATH, "resultFilePath"},
    {&SIM_Simulation::name, SIM_NO_SIMULATION_NAME, "name"},
};

}  // namespace

SIM_Option::~SIM_Option() {
    for (SIM_OptionValue* value : values) delete value;
}

// With duplicate names the earliest in file order wins. The option keeps ownership of the returned
// value.
SIM_OptionValue* SIM_Option::findOptionValue(const std::string& valueName) const {
    for (SIM_OptionValue* value : values)
        if (value->name == valueName) return value;
    return nullptr;
}

extern "C" {

SIM_Simulation* SIM_init_simulation(void) {
    SIM_Simulation* simulation = new (std::nothrow) SIM_Simulation();
    if (simulation == nullptr) settingsMessage("Could not allocate memory for simulation data structure\n");
    return simulation;
}

// The record has no destructor for what it owns, so texts, options and model are released before
// the record itself. A null model is fine, since SIM_free_model ignores it.
void SIM_free_simulation(SIM_Simulation* simulation) {
    if (simulation == nullptr) return;
    for (const AttributeCheck& check : kSimulationChecks) std::free(simulation->*check.field);
    for (SIM_Option* option : simulation->options) delete option;
    SIM_free_model(simulation->model);
    delete simulation;
}

SIM_Model* SIM_init_model(int n) {
    SIM_Model* model = new (std::nothrow) SIM_Model();
    if (model == nullptr) {
        settingsMessage("Could not allocate memory for model data structure\n");
        return nullptr;
    }
    // For n of zero or less the model keeps a null array and allocated 0, which is a valid empty
    // model.
    if (n > 0) {
        model->variables = SIM_init_variable_array(static_cast<unsigned>(n));
        if (model->variables == nullptr) {
            // A plain delete is enough here, because the new model holds no texts or records yet.
            delete model;
            settingsMessage("Could not allocate memory for model data structure\n");
            return nullptr;
        }
        // Set only once the array exists, because SIM_free_model trusts allocated as the array's
        // length.
        model->allocated = n;
    }
    return model;
}

void SIM_free_model(SIM_Model* model) {
    if (model == nullptr) return;
    // Runs to allocated, not count: records that were never filled hold null texts, which are
    // harmless to free.
    for (int i = 0; i < model->allocated; ++i) freeVariableTexts(model->variables[i]);
    delete[] model->variables;
    std::free(model->name);
    std::free(model->description);
    delete model;
}

SIM_Variable* SIM_init_variable_array(unsigned n) {
    if (n == 0) return nullptr;
    // The member initializers make each record start out absent: null texts, index -1, and the
    // absent kind and direction. The array must be released with delete[].
    SIM_Variable* variables = new (std::nothrow) SIM_Variable[n];
    if (variables == nullptr) settingsMessage("Could not allocate memory for variable array data structure\n");
    return variables;
}

int SIM_check_simulation(SIM_Simulation* simulation) {
    if (simulation == nullptr) {
        settingsMessage("Simulation element: No simulation\n");
        return SIM_NO_SIMULATION;
    }
    int mask = 0;
    // Only a null pointer counts as absent; an empty text is present. A record lacking just start
    // and tolerance gives 0x8 | 0x80 = 0x88. The result is returned and the record's own mask is
    // left alone.
    for (const AttributeCheck& check : kSimulationChecks) {
        if (simulation->*check.field != nullptr) continue;
        settingsMessage("Simulation element: No '%s' attribute.\n", check.name);
        mask |= check.bit;
    }
    return mask;
}

int SIM_check_model(SIM_Model* model) {
    if (model == nullptr) {
        settingsMessage("Model element: No model\n");
        return SIM_NO_MODEL;
    }
    int mask = 0;
    if (model->name == nullptr) {
        settingsMessage("Model element: No 'name' attribute.\n");
        mask |= SIM_NO_MODEL_NAME;
    }
    if (model->description == nullptr) {
        settingsMessage("Model element: No 'description' attribute.\n");
        mask |= SIM_NO_MODEL_DESCRIPTION;
    }
    // Only -1 means absent; the number is not compared with the records actually read. A model
    // lacking its name and this number gives 0x1000 | 0x4000 = 0x5000.
    if (model->numOfVariables == -1) {
        settingsMessage("Model element: No 'numOfVariables' attribute.\n");
        mask |= SIM_NO_NUMOFVARIABLES;
    }
    return mask;
}

int SIM_check_variable(SIM_Variable* variable) {
    if (variable == nullptr) {
        settingsMessage("Variable element: No variable\n");
        return SIM_NO_VARIABLE;
    }
    // Built on each call because the conditions are evaluated for this record, hence after the
    // null check. defaultValue has no row, so its absence is not reported. An untouched default
    // record yields 0x2FD8000, all nine bits.
    const struct {
        bool absent;
        int bit;
        const char* message;
    } checks[] = {
        {variable->name == nullptr, SIM_NO_VARIABLE_NAME, "Variable element: No 'name' attribute.\n"},
        {variable->value == nullptr, SIM_NO_VALUE, "Variable element: No 'value' attribute.\n"},
        {variable->type == nullptr, SIM_NO_TYPE, "Variable element: No 'type' attribute.\n"},
        {variable->equationBound == nullptr, SIM_NO_EQUATIONBOUND, "Variable element: No 'equationBound attribute.\n"},
        {variable->kind == SIM_KIND_ABSENT, SIM_NO_KIND, "Variable element: No 'kind' attribute.\n"},
        {variable->direction == SIM_DIRECTION_ABSENT, SIM_NO_DIRECTION,
         "Variable element: No 'direction' attribute.\n"},
        {variable->unit == nullptr, SIM_NO_UNIT, "Variable element: No 'unit' attribute.\n"},
        {variable->description == nullptr, SIM_NO_VARIABLE_DESCRIPTION,
         "Variable element: No 'description' attribute.\n"},
        {variable->index == -1, SIM_NO_INDEX, "Variable element: No 'index' attribute.\n"},
    };
    int mask = 0;
    for (const auto& check : checks) {
        if (!check.absent) continue;
        settingsMessage("%s", check.message);
        mask |= check.bit;
    }
    return mask;
}

void SIM_set_verbose(int verbose) { staticPrintErrors = verbose; }

// The copy belongs to the caller and is released with free, as the record destructors here do.
// Null comes back for a null text and for a failed allocation alike, so a caller must look at its
// input to tell them apart.
char* SIM_strdup(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

int parseBoolean(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    if (!std::strcmp(text, "true") || !std::strcmp(text, "True") || !std::strcmp(text, "TRUE")) return 1;
    if (!std::strcmp(text, "false") || !std::strcmp(text, "False") || !std::strcmp(text, "FALSE")) return 0;
    // Keeps the low byte as a signed number, so nonzero input can turn into 0 or a negative: "2"
    // gives 2, "200" gives -56, "256" gives 0. Text without a leading number gives 0. The unsigned
    // step makes the masking well defined for negative values.
    return static_cast<signed char>(static_cast<unsigned>(saturatingAtoi(text)) & 0xFFu);
}

}  // extern "C"

// Returns the same pointer, not a copy, so the result lives only as long as the argument.
const char* get_empty_string(const char* text) { return text != nullptr ? text : ""; }

const char* get_kind_str(SIM_variable_kind kind) {
    // The range test comes before the lookup, so SIM_KIND_ABSENT or a stray number yields ""
    // instead of reading past the table.
    const int number = static_cast<int>(kind);
    return number >= 0 && number < SIM_KIND_ABSENT ? kKindKeywords[number] : "";
}

const char* get_direction_str(SIM_variable_direction direction) {
    const int number = static_cast<int>(direction);
    return number >= 0 && number < SIM_DIRECTION_ABSENT ? kDirectionKeywords[number] : "";
}

long saturatingAtol(const char* text) {
    if (text == nullptr) return 0;
    // strtol sets errno to ERANGE when it saturates. Restoring the old value hides this from
    // callers, who see only the clamped number.
    const int savedErrno = errno;
    const long value = std::strtol(text, nullptr, 10);
    errno = savedErrno;
    return value;
}

int saturatingAtoi(const char* text) {
    const long value = saturatingAtol(text);
    // Matters where long is wider than int: "3000000000" becomes 2147483647 instead of wrapping to
    // a negative. Where both have the same width, strtol has already clamped to these limits.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}
