// The older text init format: one value at the start of every line, the
// rest of the line a comment.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "files/bounded_stream_buffer.h"
#include "files/simulation_input.h"
#include "runtime/simulation_debug.h"
#include "runtime/unusable_input.h"

namespace {

// Reads a format in which position alone gives a line its meaning, so the order of the calls in
// read_text_init is the file layout; moving one shifts the values after it. The
// read_commented_value overloads each take one line through readValueLine and convert its start.
// They return no status: once the stream has failed, further lines come back empty and the failure
// stays set. read_text_init relies on this, testing for an early end once after the last value,
// and it tests the size limit both after the counts and at the end.
constexpr size_t kMaxLineLength = 159;

// One line as getline reads it (failing only when nothing at all is
// left), but only its first characters are kept: the rest of a long line
// is skipped without being stored.
std::string readValueLine(std::istream& stream) {
    std::string line;
    // The true argument stops the sentry from skipping white space, so an empty line counts as a
    // line. If an earlier read hit the end, the sentry sets failbit here and the line comes back
    // empty.
    const std::istream::sentry ready(stream, true);
    if (!ready) return line;
    std::streambuf* source = stream.rdbuf();
    using traits = std::istream::traits_type;
    // sgetc only looks at the next character, so a stream with nothing left is recognised before
    // anything is consumed. This is the case that counts as a failure.
    if (traits::eq_int_type(source->sgetc(), traits::eof())) {
        stream.setstate(std::ios::eofbit | std::ios::failbit);
        return line;
    }
    while (line.size() < kMaxLineLength) {
        const std::istream::int_type c = source->sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            // Only eofbit is set, because characters may already have been read: a last line
            // without a line end is still a valid value.
            stream.setstate(std::ios::eofbit);
            return line;
        }
        if (traits::to_char_type(c) == '\n') return line;
        line.push_back(traits::to_char_type(c));
    }
    stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return line;
}

// The text from the second character up to the last double quote; false
// when the line has none.
bool quotedText(const std::string& line, std::string& text) {
    // For a line starting with "dassl" in quotes the last quote is at 6, and substr(1, 5) gives
    // the bare word. A last quote at 0 or 1 leaves nothing between, hence the empty text.
    const size_t lastQuote = line.rfind('"');
    if (lastQuote == std::string::npos) return false;
    text = lastQuote > 1 ? line.substr(1, lastQuote - 1) : std::string();
    return true;
}

bool isDirectory(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

const char* nameAt(const char** names, long position) {
    return names != nullptr ? get_empty_string(names[position]) : "";
}

// Writes straight into the model's array, which must have room for count entries; names serve only
// the log and may be null.
void readValues(std::istream& file, double* values, long count, const char** names, const char* lead) {
    for (long i = 0; i < count; ++i) {
        read_commented_value(file, &values[i]);
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << lead << nameAt(names, i) << " = " << values[i] << std::endl;
    }
}

}  // namespace

// Without either word the line goes to strtod, which skips leading blanks and stops where the
// number ends: "0.5 // step" gives 0.5, and a line without a number gives 0.
void read_commented_value(std::istream& stream, double* target) {
    const std::string line = readValueLine(stream);
    if (line.find("true") != std::string::npos) *target = 1.0;
    else if (line.find("false") != std::string::npos) *target = 0.0;
    else *target = std::strtod(line.c_str(), nullptr);
}

// As a formatted extraction: blanks and line ends before the number are
// skipped, a line without a number gives 0, a number out of range the
// nearest int; only the end of the stream is a failure.
void read_commented_value(std::istream& stream, int* target) {
    // This overload alone passes over empty lines. If only white space is left, the stream reaches
    // its end here and the read that follows marks the failure.
    stream >> std::ws;
    const std::string line = readValueLine(stream);
    // strtol itself stops at the limits of long; the comparison covers platforms where long is
    // wider than int. There 3000000000 becomes INT_MAX, 2147483647.
    const long value = std::strtol(line.c_str(), nullptr, 10);
    *target = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void read_commented_value(std::istream& stream, std::string* target) {
    std::string text;
    // A line without a quote leaves the target as it was, unlike the char** overload, which stores
    // an empty text.
    if (quotedText(readValueLine(stream), text)) *target = text;
}

void read_commented_value(std::istream& stream, char** target) {
    if (target == nullptr) {
        sim_error() << "Read_commented_value, no data allocated for storing string" << std::endl;
        return;
    }
    std::string text;
    // The result is ignored on purpose of the fallback: text stays empty, and the slot still gets
    // a non-null new[] copy that read_text_init can print.
    quotedText(readValueLine(stream), text);
    *target = cpp_strdup(text.c_str());
}

// Can only switch an option on. Any value other than exactly "true", and any other key, is ignored
// without a message.
void register_option(const std::string& key, const std::string& value, SIM_OPTIONS* options) {
    if (key == "CheckMinMax" && value == "true") options->CheckMinMax = 1;
    if (key == "StopAtSteadyState" && value == "true") options->StopAtSteadyState = 1;
}

// An item that does not split into exactly two pieces is skipped, for example "a=b=c".
void register_options(const std::string& optionList, SIM_OPTIONS* options) {
    for (const std::string& item : tokenize(optionList, ",")) {
        const std::vector<std::string> pieces = tokenize(item, "=");
        if (pieces.size() == 2) register_option(pieces[0], pieces[1], options);
    }
}

void read_text_input(const std::string& filename, sim_DATA* data, SIM_OPTIONS* options) {
    std::ifstream file;
    // Directories are left unopened so that they end in the same message as a file that cannot be
    // read.
    if (!isDirectory(filename)) file.open(filename, std::ios::binary);
    if (!file.is_open()) {
        sim_error() << "Failed to read file " << filename << " as indata to simulation." << std::endl;
        endOnUnusableInput(kUnusableInitFile);
    }
    read_text_init(file.rdbuf(), filename, data, options);
}

void read_text_init(std::streambuf* source, const std::string& filename, sim_DATA* data, SIM_OPTIONS* options) {
    BoundedStreamBuffer bounded(source, kMaxInitFileBytes);
    std::istream file(&bounded);
    auto refuseOversizedFile = [&bounded, &filename]() {
        if (!bounded.exceeded()) return;
        sim_error() << "The init file " << filename << " is larger than " << kMaxInitFileBytes << " bytes."
                    << std::endl;
        endOnUnusableInput(kUnusableInitFile);
    };

    read_commented_value(file, &options->start);
    read_commented_value(file, &options->stop);
    read_commented_value(file, &options->stepSize);
    read_commented_value(file, &options->tolerance);
    read_commented_value(file, &options->method);
    std::string optionList;
    read_commented_value(file, &optionList);
    register_options(optionList, options);

    int nx = 0, ny = 0, np = 0, further = 0;
    read_commented_value(file, &nx);
    read_commented_value(file, &ny);
    read_commented_value(file, &np);
    // These two counts are read only to move past their lines; the number of string values is
    // taken from the model record.
    read_commented_value(file, &further);
    read_commented_value(file, &further);
    // Tested before the counts, so that an oversized file is reported as such and not as one that
    // does not match the model.
    refuseOversizedFile();
    // The loops below run on the model's counts, so the file's must be equal: 3 states in the file
    // against 2 in the model would push each later value one line out of place.
    if (nx != data->nStates || ny != data->nAlgebraic || np != data->nParameters) {
        sim_error() << "Error, input data file does not match model." << std::endl;
        sim_error() << "nx from file: " << nx << std::endl;
        sim_error() << "ny from file: " << ny << std::endl;
        sim_error() << "np from file: " << np << std::endl;
        endOnUnusableInput(kUnusableInitFile);
    }

    // This format carries no flags, so the new tables simply stay zero and no parameter counts as
    // a sensitivity parameter.
    prepare_variable_tables(data);
    readValues(file, data->states, data->nStates, data->stateNames, "setting ");
    readValues(file, data->statesDerivatives, data->nStates, data->derivativeNames, "setting ");
    readValues(file, data->algebraics, data->nAlgebraic, data->algvarsNames, "setting ");
    readValues(file, data->parameters, data->nParameters, data->paramNames, "setting  ");
    for (long i = 0; i < data->nStringParameters; ++i) {
        read_commented_value(file, &data->stringVariables.parameters[i]);
        const char* value = data->stringVariables.parameters[i];
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "setting " << value << " = " << value << std::endl;
    }
    for (long i = 0; i < data->nStringAlgebraics; ++i) {
        read_commented_value(file, &data->stringVariables.algebraics[i]);
        const char* value = data->stringVariables.algebraics[i];
        SIM_DEBUG(LOG_DEBUG, SUBSYS_INPUT) << "Read" << value << " = " << value << std::endl;
    }

    // The size test again comes first, so that exceeding the limit is not reported as an early
    // end. The single fail() test after it covers all reads above, since nothing clears the stream
    // state in between.
    refuseOversizedFile();
    // A file that ends early would leave every missing value at 0.
    if (file.fail()) {
        sim_error() << "Error, input data file " << filename << " ends before all values were read." << std::endl;
        endOnUnusableInput(kUnusableInitFile);
    }
}
