// Reader of the custom initialization file on expat: "data" announces the
// number of entries, each "elem" is one entry (variable, value, fixed).
#include <expat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "files/simulation_input.h"
#include "files/xml_file_feed.h"
#include "runtime/simulation_debug.h"
#include "runtime/unusable_input.h"
#include "solvers/custom_initialization.h"

// Shared state of one parse. Expat hands its address to each callback as user data, so it lives on
// the heap at a fixed address for as long as the parser does.
struct CustomInitializationParser::Context {
    XML_Parser parser = nullptr;
    customInitializationData* record = nullptr;
    int depth = 0;  // elements open around the current one
    // Set by a data element with a usable size, not by the element alone: without a size its
    // entries are ignored.
    bool sawData = false;
    bool unusable = false;
};

namespace {

using Context = CustomInitializationParser::Context;

// atoi's reading of the text, without its overflow: false when the value
// lies beyond an int.
bool sizeValue(const char* text, int& value) {
    // strtoll reports overflow only through errno and doesn't reset it on success, so an old
    // ERANGE would reject a good value. "3000000000" fits a long long but exceeds INT_MAX and
    // gives false; "12abc" gives 12, and text without digits gives 0.
    errno = 0;
    const long long wide = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || wide > INT_MAX || wide < INT_MIN) return false;
    value = static_cast<int>(wide);
    return true;
}

// Ends the parse for good: XML_FALSE makes the stop one that can't be resumed. The flag is set
// first, so that feed() fails from then on.
void stopParsing(Context& context) {
    context.unusable = true;
    XML_StopParser(context.parser, XML_FALSE);
}

void xml_data(Context& context, const char** attributes) {
    customInitializationData& record = *context.record;
    // Expat passes names and values alternately, ended by a null, hence the step of two.
    for (int a = 0; attributes[a] != nullptr; a += 2) {
        if (std::strcmp(attributes[a], "size") != 0) continue;
        int count = 0;
        const bool fits = sizeValue(attributes[a + 1], count);
        if (!fits)
            SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Incorrect size especified in initial values file." << std::endl;
        // A count larger than the entries present is no harm: only the
        // entries read take part.
        if (!fits || count < 0) {
            sim_error() << "The custom initialization file announces an unusable size: " << attributes[a + 1]
                        << std::endl;
            // Stops before the record is touched, so entries read earlier stay in it.
            stopParsing(context);
            return;
        }
        // Entries are added as they are read, never allocated from the count.
        record.count = count;
        // A further data element with a size starts over: entries collected under the previous one
        // are dropped.
        record.names.clear();
        record.values.clear();
        record.fixed.clear();
        record.next = 0;
        context.sawData = true;
    }
}

void xml_elem(Context& context, const char** attributes) {
    customInitializationData& record = *context.record;
    const char* variable = nullptr;
    const char* value = nullptr;
    const char* fixed = nullptr;
    for (int a = 0; attributes[a] != nullptr; a += 2) {
        if (std::strcmp(attributes[a], "variable") == 0) variable = attributes[a + 1];
        else if (std::strcmp(attributes[a], "value") == 0) value = attributes[a + 1];
        else if (std::strcmp(attributes[a], "fixed") == 0) fixed = attributes[a + 1];
    }
    if (!context.sawData) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT)
            << "Entry before the data element ignored: " << (variable ? variable : "") << std::endl;
        return;
    }
    // With size 2 and three usable entries, the third finds next at 2 and is ignored; size 0
    // ignores them all.
    if (record.next >= record.count) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT)
            << "Entry beyond the size " << record.count << " ignored: " << (variable ? variable : "") << std::endl;
        return;
    }
    // Leaves next unchanged, so a nameless entry takes up none of the announced places.
    if (variable == nullptr) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Entry without a variable ignored." << std::endl;
        return;
    }
    // The three vectors share one index per entry. next is raised last: if an allocation throws in
    // between, the first next entries are still complete.
    record.names.emplace_back(variable);
    // Text that is no number reads as 0, like a missing value, while "nan" and "inf" are taken as
    // such and surface in the fit's residual.
    record.values.push_back(value != nullptr ? std::atof(value) : 0.0);
    // Only the exact text "true" makes a target; "True", "1" or a missing attribute leave the
    // entry free.
    record.fixed.push_back(fixed != nullptr && std::strcmp(fixed, "true") == 0);
    record.next += 1;
}

void XMLCALL xml_start(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Context& context = *static_cast<Context*>(userData);
    // Nothing may unwind through the parser's C frames.
    try {
        // Checked before counting: with 256 elements open, the next one inside them is refused.
        if (context.depth >= kMaxXmlElementDepth) {
            sim_error() << "The custom initialization file nests elements deeper than " << kMaxXmlElementDepth
                        << " levels." << std::endl;
            stopParsing(context);
            return;
        }
        // Unknown elements count too, because xml_end lowers the depth for whichever element
        // closes.
        ++context.depth;
        if (std::strcmp(name, "data") == 0) xml_data(context, attributes);
        else if (std::strcmp(name, "elem") == 0) xml_elem(context, attributes);
        else SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Incorrect input file." << std::endl;
    } catch (const std::bad_alloc&) {
        sim_error() << "Could not allocate memory for the custom initialization file" << std::endl;
        stopParsing(context);
    }
}

void XMLCALL xml_end(void* userData, const XML_Char*) { --static_cast<Context*>(userData)->depth; }

// False after its message when the file cannot be parsed to its end.
bool parseFile(std::FILE* file, const char* name, customInitializationData& record) {
    CustomInitializationParser parser(record);
    if (!parser.ready()) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Could not allocate memory for parser" << std::endl;
        return false;
    }
    // The callback's false return carries both malformed XML and a stop made by the element
    // handlers.
    switch (feedXmlFile(file, kMaxInitFileBytes, [&parser](const char* piece, int length, bool isFinal) {
        return parser.feed(piece, length, isFinal);
    })) {
    case XmlFeedResult::Complete: return true;
    case XmlFeedResult::ReadError: sim_error() << "Read error" << std::endl; return false;
    case XmlFeedResult::TooLarge:
        sim_error() << "The custom initialization file " << name << " is larger than " << kMaxInitFileBytes
                    << " bytes." << std::endl;
        return false;
    // Adds no message here; the handlers have already reported a stop of their own.
    case XmlFeedResult::ParseError: return false;
    }
    return false;
}

}  // namespace

// Empties the record at once and keeps a pointer to it, so the record must outlive the parser. If
// expat can't create its parser, the pointer stays null and ready() must be asked before feed().
CustomInitializationParser::CustomInitializationParser(customInitializationData& record) : context(new Context) {
    record = customInitializationData();
    context->record = &record;
    context->parser = XML_ParserCreate(nullptr);
    if (context->parser == nullptr) return;
    // External DTDs and parameter entities are never read.
    XML_SetParamEntityParsing(context->parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(context->parser, context.get());
    XML_SetElementHandler(context->parser, xml_start, xml_end);
}

// Runs before the context member is released, so the expat parser goes before the user data it
// points to.
CustomInitializationParser::~CustomInitializationParser() {
    if (context->parser != nullptr) XML_ParserFree(context->parser);
}

bool CustomInitializationParser::ready() const { return context->parser != nullptr; }

// Pieces may be cut anywhere, since expat keeps its state between calls. The final one makes it
// report elements still open.
bool CustomInitializationParser::feed(const char* text, int length, bool isFinal) {
    if (XML_Parse(context->parser, text, length, isFinal ? 1 : 0) != XML_STATUS_OK) return false;
    return !context->unusable;
}

void readCustomInitializationFile(const char* file, customInitializationData& record) {
    std::FILE* stream = std::fopen(file, "rb");
    if (stream == nullptr) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_INIT) << "Failed to open initialization file: " << file << std::endl;
        // Must not return: the code below would go on with a null stream.
        endOnUnusableInput(kUnusableInitFile);
    }
    const bool parsed = parseFile(stream, file, record);
    // Closed before the result is looked at, since a failed parse ends the run on the next line.
    std::fclose(stream);
    if (!parsed) endOnUnusableInput(kUnusableInitFile);
}
