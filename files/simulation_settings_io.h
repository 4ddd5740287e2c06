// The simulation settings file (the XML form of the init file): its
// records with their presence masks, the reader built on expat, and the
// writer. The reader only records what the file holds; judging and
// applying the settings is left to the caller (files/simulation_input.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum SIM_variable_kind {
    SIM_VARIABLE = 0,
    SIM_STATE = 1,
    SIM_DYN_STATE = 2,
    SIM_DUMMY_DER = 3,
    SIM_DUMMY_STATE = 4,
    SIM_DISCRETE = 5,
    SIM_PARAM = 6,
    SIM_CONSTANT = 7,
    SIM_DERIVATIVE = 8,
    SIM_UNDEF = 9,
    SIM_KIND_ABSENT = 10
};

enum SIM_variable_direction { SIM_OUTPUT = 0, SIM_INPUT = 1, SIM_BIDIR = 2, SIM_DIRECTION_ABSENT = 3 };

// Mask bits. SIM_ALLOC_FAILED in any mask: a text copy failed while that
// element was read (for the model also: numOfVariables was negative).
// Every other bit names an absent item; the simulation and model bits
// live in their own masks, so 0x800 means one thing in each.
constexpr int SIM_ALLOC_FAILED = 0x1;

constexpr int SIM_NO_SIMULATION = 0x2;
constexpr int SIM_NO_VERSION = 0x4;
constexpr int SIM_NO_START = 0x8;
constexpr int SIM_NO_END = 0x10;
constexpr int SIM_NO_STEPSIZE = 0x20;
constexpr int SIM_NO_OUTPUTSTEPS = 0x40;
constexpr int SIM_NO_TOLERANCE = 0x80;
constexpr int SIM_NO_METHOD = 0x100;
constexpr int SIM_NO_FILEPATH = 0x200;
constexpr int SIM_NO_RESULTFILEPATH = 0x400;
constexpr int SIM_NO_SIMULATION_NAME = 0x800;

constexpr int SIM_NO_MODEL = 0x800;
constexpr int SIM_NO_MODEL_NAME = 0x1000;
constexpr int SIM_NO_MODEL_DESCRIPTION = 0x2000;
constexpr int SIM_NO_NUMOFVARIABLES = 0x4000;

constexpr int SIM_NO_VARIABLE_NAME = 0x8000;
constexpr int SIM_NO_VALUE = 0x10000;
constexpr int SIM_NO_TYPE = 0x40000;
constexpr int SIM_NO_KIND = 0x80000;
constexpr int SIM_NO_DIRECTION = 0x100000;
constexpr int SIM_NO_UNIT = 0x200000;
constexpr int SIM_NO_VARIABLE_DESCRIPTION = 0x400000;
constexpr int SIM_NO_INDEX = 0x800000;
constexpr int SIM_NO_VARIABLE = 0x1000000;
constexpr int SIM_NO_EQUATIONBOUND = 0x2000000;

// Texts are private copies made with SIM_strdup (malloc); null = absent.
struct SIM_Variable {
    char* name = nullptr;
    char* value = nullptr;
    char* defaultValue = nullptr;
    char* type = nullptr;
    SIM_variable_kind kind = SIM_KIND_ABSENT;
    SIM_variable_direction direction = SIM_DIRECTION_ABSENT;
    char* unit = nullptr;
    char* description = nullptr;
    int index = -1;
    char* equationBound = nullptr;
    char useEquation = 1;
    char isProtected = 0;  // the attribute "protected"
    char final = 0;
    char saFlag = 0;
    int mask = 0;
};

struct SIM_Model {
    int count = 0;  // variable elements read into this model so far
    char* name = nullptr;
    char* description = nullptr;
    int numOfVariables = -1;  // -1: absent
    SIM_Variable* variables = nullptr;
    int allocated = 0;  // records in variables (the reader grows it as elements arrive)
    int mask = 0;
};

struct SIM_OptionValue {
    std::string name;
    std::string value;
};

struct SIM_Option {
    std::string name;
    std::vector<SIM_OptionValue*> values;  // owned, in file order

    explicit SIM_Option(std::string optionName = std::string()) : name(std::move(optionName)) {}
    ~SIM_Option();
    SIM_Option(const SIM_Option&) = delete;
    SIM_Option& operator=(const SIM_Option&) = delete;

    // The first value named exactly name, or null.
    SIM_OptionValue* findOptionValue(const std::string& valueName) const;
};

// Every simulation bit is set until a simulation element has been read.
constexpr int SIM_SIMULATION_UNREAD_MASK = 0xFFE;

struct SIM_Simulation {
    char* version = nullptr;
    char* start = nullptr;
    char* end = nullptr;
    char* stepSize = nullptr;
    char* outputSteps = nullptr;
    char* tolerance = nullptr;
    char* method = nullptr;
    char* filePath = nullptr;
    char* resultFilePath = nullptr;
    char* name = nullptr;
    std::vector<SIM_Option*> options;  // owned, in file order
    SIM_Model* model = nullptr;        // owned
    int mask = SIM_SIMULATION_UNREAD_MASK;
    // Elements that had no record to go into (a variable before any model,
    // an OptionValue before any Option), one message each.
    std::vector<std::string> refusedElements;
};

// Reader state: one reading at a time, on the thread that runs the driver.
extern int Depth;                       // element nesting depth
extern SIM_Simulation* staticSimData;   // the record being filled
extern int staticPrintErrors;           // the reader's messages on standard error

extern "C" {

SIM_Simulation* SIM_init_simulation(void);
void SIM_free_simulation(SIM_Simulation* simulation);
// A model with numOfVariables -1 and n default variable records.
SIM_Model* SIM_init_model(int n);
void SIM_free_model(SIM_Model* model);
// n default records (new[]), null for n = 0 or a failed allocation.
SIM_Variable* SIM_init_variable_array(unsigned n);

// The absence bits of a record, one message per absent item.
int SIM_check_simulation(SIM_Simulation* simulation);
int SIM_check_model(SIM_Model* model);
int SIM_check_variable(SIM_Variable* variable);

// 0: ready; 1: null target; 4: the parser cannot be created.
int SIM_init_parser(SIM_Simulation* target);
// Feeds one piece of the document. 0: accepted; 1: no target; 2: no
// parser; 3: parse error.
int SIM_parse(const char* buffer, int length, int isFinal);
void SIM_set_verbose(int verbose);
// Line and text of the parser's last error (0 and "" without a parser).
int SIM_parse_error_line(void);
const char* SIM_parse_error_text(void);

// The settings format; 0, or the negative result of the first failed
// write; -1 for a null record.
int SIM_fprintf(FILE* stream, SIM_Simulation* simulation);
int SIM_fprintf_model(FILE* stream, SIM_Model* model);
int SIM_fprintf_variable(FILE* stream, SIM_Variable* variable);

// A malloc'ed copy; null for a null text or a failed allocation.
char* SIM_strdup(const char* text);

// 0 for ""; 1 for true/True/TRUE; 0 for false/False/FALSE; else the
// leading integer reduced to its low 8 bits as a signed number.
int parseBoolean(const char* text);

}  // extern "C"

// Element handlers given to expat and the per-element readers.
void SIM_start_element(void* userData, const char* name, const char** attributes);
void SIM_end_element(void* userData, const char* name);
void parse_simulation_element(SIM_Simulation* simulation, const char** attributes);
int parse_model_element(SIM_Simulation* simulation, const char** attributes);
void parse_variable_element(SIM_Simulation* simulation, const char** attributes);
void parse_option(SIM_Simulation* simulation, const char** attributes);
void parse_option_value(SIM_Simulation* simulation, const char** attributes);

const char* get_empty_string(const char* text);
const char* get_kind_str(SIM_variable_kind kind);
const char* get_direction_str(SIM_variable_direction direction);

// The standard text-to-integer conversions (leading number, 0 when there
// is none), saturating at the type's limits instead of overflowing.
int saturatingAtoi(const char* text);
long saturatingAtol(const char* text);
