// Choosing the init file and its format, reading the settings XML, and
// checking a parsed settings file for what a run needs.
#include "files/simulation_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/save_flags.h"
#include "files/xml_file_feed.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/unusable_input.h"

namespace {

// Selects the init file, picks its reader by the name's ending and, for XML, takes the file from
// opening to filled model data. The XML path is fixed: set up the parser, feed it the file, check
// the result with exist_fatal_errors, apply it with set_init_data, free the settings. Placement
// relies on that check, so the order must hold. A failure prints a message, releases what is held
// and leaves through endOnUnusableInput instead of returning an error. Both formats meet again in
// read_input, where the options are logged and checked.
bool endsWithSim(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".sim") == 0;
}

// A name that cannot be examined counts as no directory; the open that follows then fails and
// reports it.
bool isDirectory(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The caller closes the file.
[[noreturn]] void abandonXmlReading(SIM_Simulation* settings) {
    // The record is released before the exit call because that call may leave by a throw, after
    // which nobody would hold the pointer.
    SIM_free_simulation(settings);
    endOnUnusableInput(kUnusableInitFile);
}

// Called before check_run_settings, so the values of a run that is then refused have already been
// offered to the log.
void logSettings(const SIM_OPTIONS* options) {
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "using method =" << options->method << std::endl;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "using start =" << options->start << std::endl;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "using stop =" << options->stop << std::endl;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "using stepSize =" << options->stepSize << std::endl;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "using outputSteps =" << options->outputSteps << std::endl;
    SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "using tolerance =" << options->tolerance << std::endl;
    static const struct {
        int bit;
        const char* name;
    } bits[] = {
        {StoreStates, "StoreStates"},           {StoreDerivatives, "StoreDerivatives"},
        {StoreAlgebraics, "StoreAlgebraics"},   {StoreParameters, "StoreParameters"},
        {StoreConstants, "StoreConstants"},     {StoreProtected, "StoreProtected"},
        {StoreEventPoints, "StoreEventPoints"}, {StoreSimulationLog, "StoreSimulationLog"},
    };
    for (const auto& bit : bits)
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT)
            << "using " << bit.name << " = " << ((globalSaveFlags & bit.bit) ? 1 : 0) << std::endl;
}

}  // namespace

void read_input(int argc, char** argv, sim_DATA* data, SIM_OPTIONS* options) {
    std::string filename;
    // The flag text is copied into filename and then released with free, so getFlagValue must hand
    // over malloc-family memory.
    if (char* value = getFlagValue("f", argc, argv)) {
        filename = value;
        std::free(value);
    } else {
        // The default name ends in ".sim" and so leads to the XML reader; a model named "Tank"
        // gives "Tank_init.sim".
        filename = std::string(get_empty_string(data->modelName)) + "_init.sim";
    }

    // The ending is case-sensitive: "a.sim" is read as XML, while "a.SIM" or "a.xml" goes to the
    // text reader.
    if (endsWithSim(filename)) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "Reading input from .SIM file: " << filename << std::endl;
        read_xml_input(filename, data, options);
    } else {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INPUT) << "Reading input from .txt file: " << filename << std::endl;
        read_text_input(filename, data, options);
    }
    logSettings(options);
    if (!check_run_settings(options)) endOnUnusableInput(kUnusableInitFile);
}

void read_xml_input(const std::string& filename, sim_DATA* data, SIM_OPTIONS* options) {
    // Directories are ruled out first because on some platforms fopen succeeds on them and only
    // the later read fails, which would hide the real cause.
    FILE* file = isDirectory(filename) ? nullptr : std::fopen(filename.c_str(), "r");
    if (file == nullptr) {
        sim_error() << "Could not open .SIM file: " << filename << std::endl;
        endOnUnusableInput(kUnusableInitFile);
    }
    // Every failure of the reading ends the process; the file is closed
    // first, also when a fuzz target turns that end into a throw.
    struct Closer {
        FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    read_xml_file(file, filename, data, options);
}

void read_xml_file(FILE* file, const std::string& filename, sim_DATA* data, SIM_OPTIONS* options) {
    SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "Initializing data structures" << std::endl;
    SIM_Simulation* settings = SIM_init_simulation();
    // The short circuit keeps SIM_init_parser from being called with a null record.
    if (settings == nullptr || SIM_init_parser(settings) != 0) {
        sim_error() << "Failed to initialize input data structures." << std::endl;
        abandonXmlReading(settings);
    }

    SIM_DEBUG(LOG_VERBOSE, SUBSYS_INPUT) << "Starting parsing .SIM file." << std::endl;
    // Parser messages need noMessages off and, besides that, either the input subsystem selected
    // or a debug level of at least LOG_VERBOSE.
    if (!noMessages && ((selectedDbgSubsys & SUBSYS_INPUT) != 0 || selectedDbgLevel >= LOG_VERBOSE)) SIM_set_verbose(1);

    // The callback reports success while SIM_parse returns 0. It is not given the settings record:
    // the parser fills the one registered through SIM_init_parser, so that call has to come first.
    const XmlFeedResult fed = feedXmlFile(file, kMaxInitFileBytes, [](const char* piece, int length, bool isFinal) {
        return SIM_parse(piece, length, isFinal) == 0;
    });
    // The failing cases need no break, since abandonXmlReading is declared noreturn and control
    // cannot fall into the next case.
    switch (fed) {
    case XmlFeedResult::Complete: break;
    case XmlFeedResult::ReadError:
        sim_error() << "Read error" << std::endl;
        abandonXmlReading(settings);
    case XmlFeedResult::TooLarge:
        sim_error() << "The init file " << filename << " is larger than " << kMaxInitFileBytes << " bytes."
                    << std::endl;
        abandonXmlReading(settings);
    case XmlFeedResult::ParseError:
        // With its messages on, the reader has said it already.
        if (!staticPrintErrors)
            sim_error() << "Parse error at line " << SIM_parse_error_line() << " of .SIM file " << filename << ": "
                        << SIM_parse_error_text() << std::endl;
        abandonXmlReading(settings);
    }

    SIM_DEBUG(LOG_VERBOSE, SUBSYS_INPUT) << "Checking .SIM file for errors" << std::endl;
    if (exist_fatal_errors(settings)) abandonXmlReading(settings);

    SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "Setting data in globalData structure" << std::endl;
    // The refused variable has already been named in a warning by the placement code, so only a
    // debug line is added before giving up.
    if (!set_init_data(settings, data, options)) {
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "Deleting the simulation settings memory area" << std::endl;
        abandonXmlReading(settings);
    }
    SIM_free_simulation(settings);
}

// A set mask bit stands for something not read. The function goes through all checks instead of
// stopping at the first finding, so one run shows the user the whole list. A null record counts as
// one with nothing read.
bool exist_fatal_errors(SIM_Simulation* simulation) {
    const int mask = simulation != nullptr ? simulation->mask : SIM_SIMULATION_UNREAD_MASK;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "tmpData->error " << std::bitset<16>(static_cast<unsigned>(mask) & 0xFFFFu)
                                       << std::endl;
    bool found = false;
    // Printing and marking go together here; warnings bypass this helper and so do not make the
    // settings unusable.
    auto error = [&found](const char* text) {
        sim_error() << text << std::endl;
        found = true;
    };

    if (mask & SIM_NO_START) error("No simulation start time.");
    if (mask & SIM_NO_END) error("No simulation end time.");
    // outputSteps is required, but of stepSize and tolerance one is enough: a file with
    // outputSteps and tolerance and no stepSize passes.
    if ((mask & SIM_NO_OUTPUTSTEPS) || ((mask & SIM_NO_STEPSIZE) && (mask & SIM_NO_TOLERANCE)))
        error("No simulation stepSize,tolerance or outputSteps.");
    if (mask & SIM_NO_METHOD) error("No simulation method specified.");
    if (mask & SIM_NO_FILEPATH) error("No simulation filePath specified.");

    const SIM_Model* model = simulation != nullptr ? simulation->model : nullptr;
    // For a null model the missing-bits are set by hand. That steers the tests below into their
    // error branches, which is what keeps the else branches from dereferencing the null pointer.
    const int modelMask = model != nullptr ? model->mask
                                           : SIM_NO_MODEL | SIM_NO_MODEL_NAME | SIM_NO_MODEL_DESCRIPTION |
                                                 SIM_NO_NUMOFVARIABLES;
    const char* expectedName = globalData != nullptr ? get_empty_string(globalData->modelName) : "";
    if (modelMask & SIM_NO_MODEL_NAME) error("No model name.");
    else if (std::strcmp(get_empty_string(model->name), expectedName) != 0)
        error("The simulation settings are not for this simulation");
    // The announced number must equal the elements found: 5 announced with 4 present is an error.
    // set_init_data loops over the announced number, so a mismatch let through would place too few
    // or unfilled records.
    if (modelMask & SIM_NO_NUMOFVARIABLES) {
        error("No numOfVariables for the model specified.");
    } else if (model->numOfVariables < 0 || model->numOfVariables != model->count) {
        sim_error() << "The model announces numOfVariables=" << model->numOfVariables << " but the file holds "
                    << model->count << " variable elements." << std::endl;
        found = true;
    }
    if (modelMask & SIM_NO_MODEL_DESCRIPTION) sim_warning() << "No description for the model specified." << std::endl;

    // Limited by the allocated number as well, so the loop visits only records the array really
    // has.
    const int records = model != nullptr ? std::min(model->count, model->allocated) : 0;
    for (int i = 0; i < records; ++i) {
        const int variableMask = model->variables[i].mask;
        if (variableMask & SIM_NO_VARIABLE_NAME) error("No variable name.");
        if (variableMask & SIM_NO_VALUE) error("No variable value.");
        if (variableMask & SIM_NO_TYPE) error("No variable type.");
        if (variableMask & SIM_NO_KIND) error("No variable kind.");
        if (variableMask & SIM_NO_DIRECTION) error("No variable direction.");
        if (variableMask & SIM_NO_UNIT) sim_warning() << "No variable unit." << std::endl;
        if (variableMask & SIM_NO_VARIABLE_DESCRIPTION) sim_warning() << "No variable description." << std::endl;
        if (variableMask & SIM_NO_INDEX) error("No variable index.");
    }

    // Elements the reader refused while parsing are reported here, and each one makes the settings
    // unusable.
    if (simulation != nullptr)
        for (const std::string& refusal : simulation->refusedElements) error(refusal.c_str());
    return found;
}

// A null name or table gives -1 like a name not found, so callers need one test for both. Null
// entries are skipped, and for duplicate names the first position is used.
int get_index(char const* name, char const** names, long length) {
    if (name == nullptr || names == nullptr) return -1;
    for (long i = 0; i < length; ++i)
        if (names[i] != nullptr && std::strcmp(names[i], name) == 0) return static_cast<int>(i);
    return -1;
}

// The size includes the closing zero, so "abc" takes 4 bytes. The caller owns the copy and must
// release it with delete[], not free.
char* cpp_strdup(char const* text) {
    if (text == nullptr) return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

// The words must match the entire text: "TRUE" or "true " falls through to strtod and gives 0.
// Text after a number is ignored, so "2.5abc" gives 2.5, and null gives 0.
double atof_extended(const char* text) {
    if (text == nullptr) return 0.0;
    if (!std::strcmp(text, "true") || !std::strcmp(text, "True")) return 1.0;
    if (!std::strcmp(text, "false") || !std::strcmp(text, "False")) return 0.0;
    return std::strtod(text, nullptr);
}
