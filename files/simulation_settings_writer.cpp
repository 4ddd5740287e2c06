// Writes settings records in the settings file format. Attribute values
// are escaped, so that every text reads back as it was written.
#include <cstdio>

#include "files/simulation_settings_io.h"
#include "files/simulation_settings_messages.h"

namespace {

// Remembers the first failed write and skips the rest.
class SettingsWriter {
public:
    explicit SettingsWriter(FILE* stream) : stream_(stream) {}

    // After a failed write status_ stays -1 and later calls return at once, so callers write a
    // whole record unchecked and ask status() once at the end.
    void text(const char* text) {
        if (status_ < 0) return;
        if (std::fputs(text, stream_) < 0) status_ = -1;
    }

    // lead, the name, "=" and the escaped value in double quotes
    void attribute(const char* lead, const char* name, const char* value) {
        text(lead);
        text(name);
        text("=\"");
        // The status test ends the loop after a failure, because the fputc below does not look at
        // status_ itself.
        for (const char* c = get_empty_string(value); *c != '\0' && status_ >= 0; ++c) {
            switch (*c) {
            case '&': text("&amp;"); break;
            case '<': text("&lt;"); break;
            case '>': text("&gt;"); break;
            case '"': text("&quot;"); break;
            // Line breaks and tabs go out as character references, since an XML reader turns raw
            // ones in an attribute value into spaces.
            case '\n': text("&#10;"); break;
            case '\r': text("&#13;"); break;
            case '\t': text("&#9;"); break;
            default:
                if (std::fputc(*c, stream_) == EOF) status_ = -1;
            }
        }
        text("\"");
    }

    // Uses the text overload; the temporary string lives until that call has returned.
    void attribute(const char* lead, const char* name, int value) {
        attribute(lead, name, std::to_string(value).c_str());
    }

    // Gives 0, or -1 once a write has failed. Flushing and closing the stream stay with the
    // caller.
    int status() const { return status_; }

private:
    FILE* stream_;
    int status_ = 0;
};

void writeVariable(SettingsWriter& out, const SIM_Variable& variable) {
    out.text("  <variable");
    out.attribute("  ", "name", variable.name);
    out.attribute("  ", "value", variable.value);
    out.attribute(" ", "type", variable.type);
    // Kind and direction are written by the same functions the parser compares against, so the
    // keywords on both sides agree.
    out.attribute(" ", "kind", get_kind_str(variable.kind));
    out.attribute(" ", "direction", get_direction_str(variable.direction));
    out.attribute("  ", "unit", variable.unit);
    out.attribute("  ", "description", variable.description);
    out.attribute(" ", "index", variable.index);
    out.text(" />\n");
}

void writeModel(SettingsWriter& out, const SIM_Model& model) {
    out.text("  <model");
    out.attribute(" ", "name", model.name);
    out.attribute(" ", "description", model.description);
    out.attribute(" ", "numOfVariables", model.numOfVariables);
    out.text(">\n");
    // numOfVariables is the announced count and may exceed the array, so allocated keeps the index
    // inside it. With 100 announced and 16 allocated, the loop ends after index 15.
    for (int i = 0; i < model.numOfVariables && i < model.allocated; ++i) writeVariable(out, model.variables[i]);
    out.text("  </model>\n");
}

// Returns -1 like a failed write, so the result alone does not tell the two apart.
int refuseNull() {
    settingsMessage("No simulation data.\n");
    return -1;
}

}  // namespace

extern "C" {

int SIM_fprintf(FILE* stream, SIM_Simulation* simulation) {
    if (simulation == nullptr) return refuseNull();
    SettingsWriter out(stream);
    out.text("<?xml version=\"1.0\"?>\n");
    out.text("<!DOCTYPE simulation SYSTEM \"simulation_settings.dtd\">\n");
    out.text("<simulation");
    out.attribute(" ", "version", simulation->version);
    out.attribute(" ", "name", simulation->name);
    out.attribute(" ", "start", simulation->start);
    out.attribute(" ", "end", simulation->end);
    out.attribute(" ", "stepSize", simulation->stepSize);
    out.attribute(" ", "outputSteps", simulation->outputSteps);
    out.attribute(" ", "tolerance", simulation->tolerance);
    out.attribute(" ", "method", simulation->method);
    out.attribute(" ", "filePath", simulation->filePath);
    out.attribute(" ", "resultFilePath", simulation->resultFilePath);
    out.text(">\n");
    // A simulation without a model is written as an element with attributes only.
    if (simulation->model != nullptr) writeModel(out, *simulation->model);
    out.text("</simulation>\n");
    return out.status();
}

// Writes the model element alone, without the XML declaration, document type or enclosing
// simulation element.
int SIM_fprintf_model(FILE* stream, SIM_Model* model) {
    if (model == nullptr) return refuseNull();
    SettingsWriter out(stream);
    writeModel(out, *model);
    return out.status();
}

int SIM_fprintf_variable(FILE* stream, SIM_Variable* variable) {
    if (variable == nullptr) return refuseNull();
    SettingsWriter out(stream);
    writeVariable(out, *variable);
    return out.status();
}

}  // extern "C"
