// The commands of control sessions: queries of the model, values and
// subscriptions, parameter and input changes, and the run state commands.
// Every name is validated before anything changes.
#include "server/command_handler.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "server/array_parser.h"
#include "server/kvcom_server.h"
#include "server/string_output.h"

namespace {

// The number of values of a list; -1 when it does not parse. Counted
// first, so that what is read from a list of millions of values takes
// exactly its room.
long countValues(std::string_view list) {
    long count = 0;
    ArrayParser parser;
    return parser.parse(list, [&count](std::string_view) { ++count; }) ? count : -1;
}

enum class Resolved { All, ParseFailed, UnknownName };

// The flat indices of the names of a list, resolved as they are read
// (views into the command, not strings); lookUp gives -1 for a name it
// does not know, which is the first unknown one.
template <typename Index, typename LookUp>
Resolved resolveNames(std::string_view list, LookUp lookUp, std::vector<Index>& indices, std::string_view& unknown) {
    // The list is parsed twice. The first pass settles the syntax and the size, so a malformed
    // list is reported before any name is looked up, and the second pass cannot fail on syntax.
    const long count = countValues(list);
    if (count < 0) return Resolved::ParseFailed;
    indices.reserve(static_cast<size_t>(count));
    bool allKnown = true;
    ArrayParser parser;
    parser.parse(list, [&](std::string_view name) {
        // The sink has no way to stop the parser, so after the first unknown name the remaining
        // elements are read and ignored. This keeps unknown at the first offender.
        if (!allKnown) return;
        const long index = lookUp(name);
        if (index < 0) {
            unknown = name;
            allKnown = false;
            return;
        }
        indices.push_back(static_cast<Index>(index));
    });
    return allKnown ? Resolved::All : Resolved::UnknownName;
}

// atof of the element's text (a view into the command, not terminated).
double toDouble(std::string_view text) {
    char shortText[64];
    // Up to 63 characters fit in the buffer together with the terminator that atof needs; longer
    // text goes through a temporary string.
    if (text.size() >= sizeof shortText) return std::atof(std::string(text).c_str());
    std::memcpy(shortText, text.data(), text.size());
    shortText[text.size()] = '\0';
    return std::atof(shortText);
}

}  // namespace

// One row of the command table. The member pointer gives handleCommand a uniform call, which is
// why every command method has the same signature, even those that ignore the session or the text.
struct CommandHandler::Command {
    const char* literal;
    size_t matchedLength;  // leading characters of literal that must match; 0: all
    bool (CommandHandler::*execute)(int sessionId, std::string_view command, std::ostream& reply);
};

// Searching for the last ")" lets names contain parentheses: getVariableValues({"der(x)"}) yields
// {"der(x)"}. The result is a view into command, so it is valid only as long as that text.
std::string_view CommandHandler::getArgument(std::string_view command) {
    const size_t open = command.find('(');
    const size_t close = command.rfind(')');
    // A missing or reversed pair gives an empty view. The list parser refuses empty text, so the
    // commands that take a list answer this with their parse error.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
    return command.substr(open + 1, close - open - 1);
}

void CommandHandler::writeReply(bool value, std::ostream& reply) { reply << (value ? "{true}" : "{false}"); }

void CommandHandler::writeReply(int value, std::ostream& reply) { reply << "{" << value << "}"; }

// The number takes the precision and flags set on the reply stream; nothing is set here.
void CommandHandler::writeReply(double value, std::ostream& reply) { reply << "{" << value << "}"; }

void CommandHandler::writeReply(const char* text, std::ostream& reply) { reply << "{\"" << text << "\"}"; }

void CommandHandler::writeReply(const std::string& text, std::ostream& reply) { writeReply(text.c_str(), reply); }

// A count of zero writes {} and does not touch names.
void CommandHandler::writeReply(long count, const char* const* names, std::ostream& reply) {
    reply << "{";
    appendReply(count, names, reply, false);
    reply << "}";
}

void CommandHandler::writeReply(const double* values, const std::vector<int>& indices, std::ostream& reply) {
    // A value asked for many times is formatted once, as the reply would.
    const int largest = indices.empty() ? -1 : *std::max_element(indices.begin(), indices.end());
    // Slots are addressed by flat index, not by position in the request. For indices 5, 2, 5 there
    // are 6 slots, of which two get filled. Without indices, largest is -1 and the vector is
    // empty.
    std::vector<std::string> formatted(static_cast<size_t>(largest + 1));
    // Two braces plus two characters for each separator: three values start at 2 + 2 * 2 = 6, and
    // the loop adds the text of each.
    size_t length = 2 + (indices.empty() ? 0 : 2 * (indices.size() - 1));
    for (int index : indices) {
        std::string& text = formatted[static_cast<size_t>(index)];
        // Empty means not formatted yet; a written double has at least one character.
        if (text.empty()) {
            std::ostringstream value;
            // Copies precision and flags from the reply, so the cached text equals what writing
            // the double straight to it would give.
            value.copyfmt(reply);
            value << values[index];
            text = value.str();
        }
        // Outside the if, because a repeated value takes room in the reply each time it appears.
        length += text.size();
    }
    // A reply of many megabytes takes its room at once.
    if (auto* output = dynamic_cast<StringOutput*>(&reply)) output->reserve(length);
    reply << "{";
    for (size_t i = 0; i < indices.size(); ++i)
        reply << (i == 0 ? "" : ", ") << formatted[static_cast<size_t>(indices[i])];
    reply << "}";
}

// The flag affects the first name only; later names get their separator regardless. With a count
// of zero nothing is written, not even the leading comma.
void CommandHandler::appendReply(long count, const char* const* names, std::ostream& reply, bool leadingComma) {
    for (long i = 0; i < count; ++i) reply << (i == 0 && !leadingComma ? "" : ", ") << "\"" << names[i] << "\"";
}

// Finds the command by comparing the start of the text with each table row in order; the first
// match runs and its result is returned. Text after the matched part is left to the method, so
// getTime() followed by other characters still runs. A new row whose literal begins with an
// earlier row's matched part would never be reached.
bool CommandHandler::handleCommand(int sessionId, const char* command, std::ostream& reply) {
    static const Command commands[] = {
        {"getModelName()", 0, &CommandHandler::getModelName},
        {"getSolverStats()", 0, &CommandHandler::getSolverStats},
        {"getVariableNames()", 0, &CommandHandler::getVariableNames},
        {"getStateVariableNames()", 0, &CommandHandler::getStateVariableNames},
        {"getStateDerivativeVariableNames()", 0, &CommandHandler::getStateDerivativeVariableNames},
        {"getAlgebraicVariableNames()", 0, &CommandHandler::getAlgebraicVariableNames},
        {"getParameterNames()", 0, &CommandHandler::getParameterNames},
        {"getInputVariableNames()", 0, &CommandHandler::getInputVariableNames},
        {"getOutputVariableNames()", 0, &CommandHandler::getOutputVariableNames},
        {"getTime()", 0, &CommandHandler::getTime},
        {"getVariableValues(", 0, &CommandHandler::getVariableValues},
        {"setParameterValues(", 18, &CommandHandler::setParameterValues},
        {"setInputValues(", 14, &CommandHandler::setInputValues},
        {"setSubscription(", 0, &CommandHandler::setSubscription},
        {"startSimulation()", 0, &CommandHandler::startSimulation},
        {"stopSimulation()", 0, &CommandHandler::stopSimulation},
        {"suspendSimulation()", 0, &CommandHandler::suspendSimulation},
        {"continueSimulation()", 0, &CommandHandler::continueSimulation},
        {"restartSimulation()", 0, &CommandHandler::restartSimulation},
        {"initializeSimulation()", 0, &CommandHandler::initializeSimulation},
        {"terminateSimulation()", 0, &CommandHandler::terminateSimulation},
    };
    for (const Command& entry : commands) {
        // The lengths 18 and 14 in the table stop just before the "(" of their literals, so these
        // two commands match without it, for example with a space before the parenthesis.
        // getArgument finds the parentheses on its own.
        const size_t length = entry.matchedLength != 0 ? entry.matchedLength : std::strlen(entry.literal);
        // strncmp stops at the terminator, so a command shorter than the literal is a mismatch and
        // is not read beyond its end.
        if (std::strncmp(command, entry.literal, length) == 0)
            return (this->*entry.execute)(sessionId, std::string_view(command), reply);
    }
    writeReply("UNKNOWN COMMAND", reply);
    return false;
}

bool CommandHandler::getModelName(int, std::string_view, std::ostream& reply) {
    writeReply(globalData->modelName, reply);
    return true;
}

bool CommandHandler::getSolverStats(int, std::string_view, std::ostream& reply) {
    long functionEvaluations, events;
    server->solverStatistics(functionEvaluations, events);
    reply << "{" << functionEvaluations << ", " << events << "}";
    return true;
}

bool CommandHandler::getVariableNames(int, std::string_view, std::ostream& reply) {
    const sim_DATA* model = globalData;
    // The order of the groups is the order of the names in the reply. States and derivatives share
    // nStates, as there is one derivative per state.
    const struct {
        long count;
        const char* const* names;
    } groups[] = {
        {model->nStates, model->stateNames},     {model->nStates, model->derivativeNames},
        {model->nAlgebraic, model->algvarsNames}, {model->nParameters, model->paramNames},
        {model->nInputVars, model->inputNames},  {model->nOutputVars, model->outputNames},
    };
    reply << "{";
    // Becomes true once some group has written a name. In a model with no states and two algebraic
    // variables, the algebraic names therefore start without a comma, and empty groups in between
    // add no stray separators.
    bool anyWritten = false;
    for (const auto& group : groups) {
        appendReply(group.count, group.names, reply, anyWritten);
        anyWritten = anyWritten || group.count > 0;
    }
    reply << "}";
    return true;
}

bool CommandHandler::getStateVariableNames(int, std::string_view, std::ostream& reply) {
    writeReply(globalData->nStates, globalData->stateNames, reply);
    return true;
}

bool CommandHandler::getStateDerivativeVariableNames(int, std::string_view, std::ostream& reply) {
    writeReply(globalData->nStates, globalData->derivativeNames, reply);
    return true;
}

bool CommandHandler::getAlgebraicVariableNames(int, std::string_view, std::ostream& reply) {
    writeReply(globalData->nAlgebraic, globalData->algvarsNames, reply);
    return true;
}

bool CommandHandler::getParameterNames(int, std::string_view, std::ostream& reply) {
    writeReply(globalData->nParameters, globalData->paramNames, reply);
    return true;
}

bool CommandHandler::getInputVariableNames(int, std::string_view, std::ostream& reply) {
    writeReply(globalData->nInputVars, globalData->inputNames, reply);
    return true;
}

bool CommandHandler::getOutputVariableNames(int, std::string_view, std::ostream& reply) {
    writeReply(globalData->nOutputVars, globalData->outputNames, reply);
    return true;
}

bool CommandHandler::getTime(int, std::string_view, std::ostream& reply) {
    // The time comes from the server rather than from globalData, which the name queries read
    // directly.
    writeReply(server->time(), reply);
    return true;
}

bool CommandHandler::getVariableValues(int, std::string_view command, std::ostream& reply) {
    // Fetched before the names are resolved, because the lookup below checks each index against
    // the size of this copy. The values of one reply all come from this one copy.
    server->getDynamicData(&simData);
    std::vector<int> indices;
    std::string_view unknown;
    const Resolved resolved = resolveNames(
        getArgument(command),
        [this](std::string_view name) {
            const long index = server->lookUpVariable(name);
            // An index beyond the copy is reported as an unknown name instead of being read out of
            // bounds. A lookup result of -1 passes through unchanged.
            return index < simData.size() ? index : -1;
        },
        indices, unknown);
    if (resolved == Resolved::ParseFailed) {
        writeReply("Failed to parse arguments", reply);
        return false;
    }
    if (resolved == Resolved::UnknownName) {
        writeReply(std::string("Unknown variable: ").append(unknown), reply);
        return false;
    }
    writeReply(simData.data(), indices, reply);
    return true;
}

// Works in two passes like resolveNames: the first rejects bad syntax and an odd count, the second
// fills result. After a false return result may be partly filled, so callers must drop it.
bool CommandHandler::readNamedValues(std::string_view command, bool inputsOnly, const char* oddCountMessage,
                                     const char* unknownNameMessage, NamedValues& result, std::ostream& reply) {
    const std::string_view list = getArgument(command);
    const long count = countValues(list);
    if (count < 0) {
        writeReply("Failed to parse arguments", reply);
        return false;
    }
    // An empty list has count 0 and passes, so a set command given {} succeeds with no changes.
    if (count % 2 != 0) {
        writeReply(oddCountMessage, reply);
        return false;
    }
    result.indices.reserve(static_cast<size_t>(count / 2));
    result.values.reserve(static_cast<size_t>(count / 2));
    long position = 0;
    std::string_view unknown;
    bool allKnown = true;
    ArrayParser parser;
    parser.parse(list, [&](std::string_view element) {
        // Even positions are names and odd ones values: in {"a", 1, "b", 2} the names are at 0 and
        // 2. The position advances before the early return, so it follows the list whatever was
        // found.
        const bool isName = position++ % 2 == 0;
        if (!allKnown) return;
        if (!isName) {
            // A value is stored only after its name was resolved, which keeps indices[i] and
            // values[i] a pair.
            result.values.push_back(toDouble(element));
            return;
        }
        // For inputs the narrower lookup decides which names are accepted; otherwise any name
        // known to lookUpVariable passes.
        const long index = inputsOnly ? server->lookUpInputVariable(element) : server->lookUpVariable(element);
        if (index < 0) {
            unknown = element;
            allKnown = false;
            return;
        }
        result.indices.push_back(index);
    });
    if (!allKnown) {
        writeReply(std::string(unknownNameMessage).append(unknown), reply);
        return false;
    }
    return true;
}

// All or nothing: the server gets the changes in one call, and only when each name in the list was
// resolved. One unknown name leaves the other pairs unapplied as well.
bool CommandHandler::setParameterValues(int, std::string_view command, std::ostream& reply) {
    NamedValues changes;
    if (!readNamedValues(command, false, "Odd number of arguments to setParameters", "Unknown parameter ", changes,
                         reply))
        return false;
    server->setParameters(changes.indices, changes.values);
    writeReply(true, reply);
    return true;
}

// Same path as setParameterValues, but with names limited to input variables and its own error
// texts.
bool CommandHandler::setInputValues(int, std::string_view command, std::ostream& reply) {
    NamedValues changes;
    if (!readNamedValues(command, true, "Odd number of arguments to setInputValue", "Unknown variable ", changes,
                         reply))
        return false;
    server->setInputVariables(changes.indices, changes.values);
    writeReply(true, reply);
    return true;
}

bool CommandHandler::setSubscription(int sessionId, std::string_view command, std::ostream& reply) {
    const std::string_view argument = getArgument(command);
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Subscribe: " << argument << std::endl;
    std::vector<long> indices;
    std::string_view unknown;
    // Here the server's lookup alone decides whether a name is known; no copy of the values is
    // involved.
    const Resolved resolved = resolveNames(
        argument, [this](std::string_view name) { return server->lookUpVariable(name); }, indices, unknown);
    if (resolved == Resolved::ParseFailed) {
        writeReply("Parse error", reply);
        return false;
    }
    if (resolved == Resolved::UnknownName) {
        writeReply(std::string("Unknown variable: ").append(unknown), reply);
        return false;
    }
    // The cast picks the int overload, so the reply is a plain number in braces. The indices are
    // moved to the streamer and must not be used afterwards.
    writeReply(static_cast<int>(server->vrxStreamer().setSubscription(sessionId, std::move(indices))), reply);
    return true;
}

// Like the stop, suspend and continue commands, this leaves the check of the run state to the
// server: a false result means the request did not fit the state and becomes the error reply.
bool CommandHandler::startSimulation(int, std::string_view, std::ostream& reply) {
    if (!server->startRun()) {
        writeReply("Simulation has already been started", reply);
        return false;
    }
    writeReply(true, reply);
    return true;
}

bool CommandHandler::stopSimulation(int, std::string_view, std::ostream& reply) {
    if (!server->stopRun()) {
        writeReply("Simulation is not running", reply);
        return false;
    }
    writeReply(true, reply);
    return true;
}

bool CommandHandler::suspendSimulation(int, std::string_view, std::ostream& reply) {
    if (!server->suspendRun()) {
        writeReply("Simulation is not running", reply);
        return false;
    }
    writeReply(true, reply);
    return true;
}

bool CommandHandler::continueSimulation(int, std::string_view, std::ostream& reply) {
    if (!server->continueRun()) {
        writeReply("Simulation is not suspended", reply);
        return false;
    }
    // A string literal selects the text overload, so this reply is {"true"} with quotes, while
    // writeReply(true) gives {true}. initializeSimulation answers the same way.
    writeReply("true", reply);
    return true;
}

bool CommandHandler::restartSimulation(int, std::string_view, std::ostream& reply) {
    // Returns no result to test, so this command has no error reply; initializeSimulation is
    // alike.
    server->restartRun();
    writeReply(true, reply);
    return true;
}

bool CommandHandler::initializeSimulation(int, std::string_view, std::ostream& reply) {
    server->initializeRun();
    writeReply("true", reply);
    return true;
}

// Reports success without writing a reply or calling the server.
bool CommandHandler::terminateSimulation(int, std::string_view, std::ostream&) { return true; }
