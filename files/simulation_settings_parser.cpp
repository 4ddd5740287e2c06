// The settings reader on expat: one parser for the process, incremental
// parsing, and the element handlers that fill the records.
#include <expat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "files/simulation_settings_io.h"
#include "files/simulation_settings_messages.h"
#include "files/xml_file_feed.h"

// Turns settings XML into a SIM_Simulation record through expat callbacks. SIM_init_parser has to
// run first, because it sets the target, the parser and the depth that the handlers share;
// SIM_parse then feeds pieces, and expat calls SIM_start_element, which hands each known element
// to its own reader. Variables and option values attach to the latest model or Option read so far,
// not to the element around them, so document order decides, not nesting. A failed text copy goes
// into a mask and reading continues, while malformed XML, too deep nesting or a bad_alloc ends it
// with result 3.
int Depth = 0;
SIM_Simulation* staticSimData = nullptr;

namespace {

// Freed when the next SIM_init_parser replaces it, so the error line and text can still be asked
// for after SIM_parse has failed.
XML_Parser theParser = nullptr;
// Why the handlers stopped the parser, in place of expat's own text.
std::string stopReason;

// XML_FALSE makes the stop final: XML_Parse returns an error once the running handler is done, and
// SIM_parse answers 3. The reason is kept because expat itself would only report that parsing was
// aborted.
void stopParsing(const std::string& reason) {
    stopReason = reason;
    if (theParser != nullptr) XML_StopParser(theParser, XML_FALSE);
}

// Inside a handler this is the line of the element being read; after a failure it is the line of
// the error.
int currentLine() { return theParser != nullptr ? static_cast<int>(XML_GetCurrentLineNumber(theParser)) : 0; }

// Parsing goes on after a refusal. The message is stored in the simulation record and does not
// depend on the verbose switch, since no variable or option record exists whose mask could carry
// the failure.
void refuseElement(SIM_Simulation* simulation, const char* element, const char* missingParent) {
    simulation->refusedElements.push_back(std::string(element) + " element at line " +
                                          std::to_string(currentLine()) + " comes before any " + missingParent +
                                          " element.");
}

// Replaces field with a copy of value; false when the copy fails.
bool storeCopy(char*& field, const char* value) {
    // expat's attribute strings live only as long as the handler call, hence the copy. It is made
    // before the old text is freed, so a failed copy leaves the field as it was.
    char* copy = SIM_strdup(value);
    if (copy == nullptr) return false;
    std::free(field);
    field = copy;
    return true;
}

// The match is exact, including case. Without a match kind is left untouched, so a fresh variable
// stays at SIM_KIND_ABSENT.
bool kindFromKeyword(const char* text, SIM_variable_kind& kind) {
    for (int number = 0; number < SIM_KIND_ABSENT; ++number) {
        const SIM_variable_kind candidate = static_cast<SIM_variable_kind>(number);
        if (std::strcmp(text, get_kind_str(candidate)) == 0) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

bool directionFromKeyword(const char* text, SIM_variable_direction& direction) {
    // An empty attribute counts as a given direction, SIM_BIDIR, and is settled before the
    // keywords are compared. A missing attribute never gets here and leaves SIM_DIRECTION_ABSENT.
    if (text[0] == '\0') {
        direction = SIM_BIDIR;
        return true;
    }
    for (int number = 0; number < SIM_DIRECTION_ABSENT; ++number) {
        const SIM_variable_direction candidate = static_cast<SIM_variable_direction>(number);
        if (std::strcmp(text, get_direction_str(candidate)) == 0) {
            direction = candidate;
            return true;
        }
    }
    return false;
}

// Room for one more record; the array grows as elements arrive, never
// from the announced count.
bool reserveVariable(SIM_Model* model) {
    if (model->count < model->allocated) return true;
    // Keeps the doubling below within int: 2^29 records may still grow to 2^30, but an array of
    // 2^30 is refused because 2^31 does not fit.
    if (model->allocated > INT_MAX / 2) return false;
    // Capacities run 16, 32, 64 and so on, so the 17th variable moves 16 records into an array of
    // 32.
    const int grown = model->allocated < 16 ? 16 : 2 * model->allocated;
    SIM_Variable* variables = SIM_init_variable_array(static_cast<unsigned>(grown));
    if (variables == nullptr) return false;
    // This copies the text pointers, not the texts. SIM_Variable has no destructor, so deleting
    // the old array leaves the texts alive and the new records take them over; giving the struct a
    // freeing destructor would break this.
    for (int i = 0; i < model->allocated; ++i) variables[i] = model->variables[i];
    delete[] model->variables;
    model->variables = variables;
    model->allocated = grown;
    return true;
}

// The attributes come as expat delivers them: name and value alternate, and a null name ends the
// list.
void printUnknownElement(const char* name, const char** attributes) {
    for (int i = 0; i < Depth; ++i) std::fputs("  \n", stdout);
    settingsMessage("Unknown element %s", name);
    for (int i = 0; attributes[i] != nullptr; i += 2) std::printf(" %s='%s'", attributes[i], attributes[i + 1]);
    std::fputs("\n\n", stdout);
}

}  // namespace

void parse_simulation_element(SIM_Simulation* simulation, const char** attributes) {
    // Maps each attribute name to the member that receives it. A new text attribute needs a row
    // here, and an absence bit of its own if its lack is to be noticed.
    static const struct {
        const char* name;
        char* SIM_Simulation::*field;
    } fields[] = {
        {"version", &SIM_Simulation::version},     {"start", &SIM_Simulation::start},
        {"end", &SIM_Simulation::end},             {"stepSize", &SIM_Simulation::stepSize},
        {"outputSteps", &SIM_Simulation::outputSteps}, {"tolerance", &SIM_Simulation::tolerance},
        {"method", &SIM_Simulation::method},       {"filePath", &SIM_Simulation::filePath},
        {"resultFilePath", &SIM_Simulation::resultFilePath}, {"name", &SIM_Simulation::name},
    };
    int bits = 0;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        bool known = false;
        for (const auto& field : fields) {
            if (std::strcmp(name, field.name) != 0) continue;
            known = true;
            // Another version is only reported; the text is stored and the element is read as
            // usual.
            if (field.field == &SIM_Simulation::version && std::strcmp(value, "1.0") != 0)
                settingsMessage(
                    "Simulation element: The version of the simulation settings file is not the same as the "
                    "reader.\n");
            if (!storeCopy(simulation->*field.field, value)) {
                settingsMessage("Simulation element: Could not allocate memory for '%s'\n", field.name);
                bits |= SIM_ALLOC_FAILED;
            }
            break;
        }
        if (!known) settingsMessage("Simulation element: Unknown simulation attribute: %s", name);
    }
    // Assigned rather than merged, so the "unread" bits set at creation disappear. A first element
    // whose stepSize could not be copied, with everything else present, ends with 0x1 | 0x20 =
    // 0x21.
    simulation->mask = bits | SIM_check_simulation(simulation);
}

int parse_model_element(SIM_Simulation* simulation, const char** attributes) {
    // The new model is created before the old one is released, so a failed allocation leaves the
    // earlier model in place. When it succeeds, a second model element replaces the first together
    // with its variables.
    SIM_Model* model = SIM_init_model(0);
    if (model == nullptr) return SIM_ALLOC_FAILED;
    SIM_free_model(simulation->model);
    simulation->model = model;
    int bits = 0;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        if (std::strcmp(name, "name") == 0) {
            if (!storeCopy(model->name, value)) {
                settingsMessage("Model element: Could not allocate memory for 'name'\n");
                bits |= SIM_ALLOC_FAILED;
            }
        } else if (std::strcmp(name, "description") == 0) {
            if (!storeCopy(model->description, value)) {
                settingsMessage("Model element: Could not allocate memory for 'description'\n");
                bits |= SIM_ALLOC_FAILED;
            }
        } else if (std::strcmp(name, "numOfVariables") == 0) {
            // The count is a claim of the file and does not size the array. "-5" is stored as -5
            // and sets SIM_ALLOC_FAILED; a text without a leading number gives 0.
            const int count = saturatingAtoi(value);
            if (count < 0) {
                settingsMessage("Model element: numOfVariables in element model is not positiv\n");
                bits |= SIM_ALLOC_FAILED;
            }
            model->numOfVariables = count;
            model->count = 0;
        } else {
            settingsMessage("Model element: Unknown model attribute: %s", name);
        }
    }
    model->mask = bits | SIM_check_model(model);
    return model->mask;
}

void parse_variable_element(SIM_Simulation* simulation, const char** attributes) {
    SIM_Model* model = simulation->model;
    if (model == nullptr) {
        refuseElement(simulation, "Variable", "model");
        return;
    }
    if (!reserveVariable(model)) {
        settingsMessage("Could not allocate memory for variable array data structure\n");
        // The model's mask was already computed when its own element was read, so a later failure
        // has to be added to it.
        model->mask |= SIM_ALLOC_FAILED;
        ++model->count;
        return;
    }
    // The reference points into the array and holds only until the next growth, so it must not be
    // kept beyond this element.
    SIM_Variable& variable = model->variables[model->count++];
    static const struct {
        const char* name;
        char* SIM_Variable::*field;
    } texts[] = {
        {"name", &SIM_Variable::name},   {"value", &SIM_Variable::value},
        {"defaultValue", &SIM_Variable::defaultValue}, {"type", &SIM_Variable::type},
        {"unit", &SIM_Variable::unit},   {"description", &SIM_Variable::description},
        {"equationBound", &SIM_Variable::equationBound},
    };
    static const struct {
        const char* name;
        char SIM_Variable::*field;
    } booleans[] = {
        {"useEquation", &SIM_Variable::useEquation},
        {"protected", &SIM_Variable::isProtected},
        {"final", &SIM_Variable::final},
        {"saFlag", &SIM_Variable::saFlag},
    };
    int bits = 0;
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        bool known = false;
        for (const auto& text : texts) {
            if (std::strcmp(name, text.name) != 0) continue;
            known = true;
            if (!storeCopy(variable.*text.field, value)) {
                if (text.field == &SIM_Variable::equationBound)
                    settingsMessage("Variable element: Cold not allocate memory for 'equationBound'\n");
                else
                    settingsMessage("Variable element: Could not allocate memory for '%s'\n", text.name);
                bits |= SIM_ALLOC_FAILED;
            }
            break;
        }
        for (const auto& flag : booleans) {
            if (known || std::strcmp(name, flag.name) != 0) continue;
            known = true;
            // parseBoolean keeps the low 8 bits as a signed number, so the cast loses nothing: "2"
            // is stored as 2, "200" as -56 and "256" as 0.
            variable.*flag.field = static_cast<char>(parseBoolean(value));
        }
        if (known) continue;
        if (std::strcmp(name, "kind") == 0) {
            if (!kindFromKeyword(value, variable.kind))
                settingsMessage("Variable element: Unknown variable kind: %s", value);
        } else if (std::strcmp(name, "direction") == 0) {
            if (!directionFromKeyword(value, variable.direction))
                settingsMessage("Variable element: Unknown variable direction: %s", value);
        } else if (std::strcmp(name, "index") == 0) {
            variable.index = saturatingAtoi(value);
        } else {
            settingsMessage("Variable element: Unknown simulation attribute: %s", name);
        }
    }
    variable.mask = bits | SIM_check_variable(&variable);
}

void parse_option(SIM_Simulation* simulation, const char** attributes) {
    // An Option without a name attribute adds no record. expat rejects a repeated attribute, so
    // one element adds at most one.
    for (int i = 0; attributes[i] != nullptr; i += 2)
        if (std::strcmp(attributes[i], "name") == 0) simulation->options.push_back(new SIM_Option(attributes[i + 1]));
}

void parse_option_value(SIM_Simulation* simulation, const char** attributes) {
    if (simulation->options.empty()) {
        refuseElement(simulation, "OptionValue", "Option");
        return;
    }
    SIM_OptionValue* optionValue = new SIM_OptionValue();
    // The record joins the latest Option before its attributes are read, so an OptionValue lacking
    // a name or value is still kept, with that string empty.
    simulation->options.back()->values.push_back(optionValue);
    for (int i = 0; attributes[i] != nullptr; i += 2) {
        if (std::strcmp(attributes[i], "name") == 0) optionValue->name = attributes[i + 1];
        else if (std::strcmp(attributes[i], "value") == 0) optionValue->value = attributes[i + 1];
    }
}

// Runs for every start tag and picks the reader by exact name. Depth still holds the number of
// enclosing elements here: the root sees 0, the 256th level sees 255 and is read, and the next
// level stops the parser. "Options" is a mere container and needs no action.
void SIM_start_element(void* userData, const char* name, const char** attributes) {
    SIM_Simulation* simulation = static_cast<SIM_Simulation*>(userData);
    if (simulation == nullptr) {
        settingsMessage("Simulation data is not allocated\n");
        return;
    }
    // Nothing may unwind through the parser's C frames.
    try {
        // Settings files are four levels deep; the bound also keeps the echo
        // of unknown elements (a line per level) short.
        if (Depth >= kMaxXmlElementDepth)
            stopParsing("elements nested deeper than " + std::to_string(kMaxXmlElementDepth) + " levels");
        else if (std::strcmp(name, "simulation") == 0) parse_simulation_element(simulation, attributes);
        else if (std::strcmp(name, "model") == 0) parse_model_element(simulation, attributes);
        else if (std::strcmp(name, "variable") == 0) parse_variable_element(simulation, attributes);
        else if (std::strcmp(name, "Option") == 0) parse_option(simulation, attributes);
        else if (std::strcmp(name, "OptionValue") == 0) parse_option_value(simulation, attributes);
        else if (std::strcmp(name, "Options") != 0) printUnknownElement(name, attributes);
    } catch (const std::bad_alloc&) {
        settingsMessage("Could not allocate memory for element %s\n", name);
        // stopReason stays unset on this path, so SIM_parse_error_text falls back to expat's own
        // text for the abort.
        if (theParser != nullptr) XML_StopParser(theParser, XML_FALSE);
    }
    // Also counted after a stop, because expat may still deliver the end tag of an empty element,
    // which lowers Depth again.
    ++Depth;
}

void SIM_end_element(void* userData, const char*) {
    // Mirrors the start handler, which does not count when there is no record.
    if (userData != nullptr) --Depth;
}

extern "C" {

int SIM_init_parser(SIM_Simulation* target) {
    // Set before the check, so that after a null target SIM_parse answers 1 instead of feeding a
    // parser left from an earlier reading.
    staticSimData = target;
    if (target == nullptr) {
        settingsMessage("Simulation data is not allocated\n");
        return 1;
    }
    if (theParser != nullptr) XML_ParserFree(theParser);
    theParser = XML_ParserCreate(nullptr);
    if (theParser == nullptr) {
        settingsMessage("Could not allocate memory for parser\n");
        return 4;
    }
    // External DTDs and parameter entities are never read.
    XML_SetParamEntityParsing(theParser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(theParser, target);
    XML_SetElementHandler(theParser, SIM_start_element, SIM_end_element);
    // An aborted reading leaves Depth above zero and perhaps a stop reason; both would otherwise
    // leak into the next document.
    Depth = 0;
    stopReason.clear();
    return 0;
}

int SIM_parse(const char* buffer, int length, int isFinal) {
    if (staticSimData == nullptr) {
        settingsMessage("Simulation data is not initiated.\n");
        return 1;
    }
    if (theParser == nullptr) {
        settingsMessage("Parser is not initiated.");
        return 2;
    }
    // Pieces may end anywhere, even inside a tag, since expat keeps the unfinished rest. Only
    // isFinal lets it detect a truncated document, and afterwards a new document needs
    // SIM_init_parser again.
    if (XML_Parse(theParser, buffer, length, isFinal) != XML_STATUS_OK) {
        settingsMessage("Parse error at line %d:\n%s\n", SIM_parse_error_line(), SIM_parse_error_text());
        return 3;
    }
    return 0;
}

int SIM_parse_error_line(void) { return currentLine(); }

const char* SIM_parse_error_text(void) {
    if (theParser == nullptr) return "";
    // The returned pointer refers to stopReason itself, so it has to be used or copied before the
    // next SIM_init_parser clears it.
    if (!stopReason.empty()) return stopReason.c_str();
    const XML_LChar* text = XML_ErrorString(XML_GetErrorCode(theParser));
    return text != nullptr ? text : "";
}

}  // extern "C"
