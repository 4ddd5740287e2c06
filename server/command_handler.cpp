// The commands of control sessions: queries of the model, values and
// subscriptions, parameter and input changes, and the run state commands.
// Every name is validated before anything changes.
#include "server/command_handler.h"

#include <cstdlib>
#include <cstring>

#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "server/array_parser.h"
#include "server/kvcom_server.h"

struct CommandHandler::Command {
    const char* literal;
    size_t matchedLength;  // leading characters of literal that must match; 0: all
    bool (CommandHandler::*execute)(int sessionId, const std::string& command, std::ostream& reply);
};

std::string CommandHandler::getArgument(const std::string& command) {
    const size_t open = command.find('(');
    const size_t close = command.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::string();
    return command.substr(open + 1, close - open - 1);
}

void CommandHandler::writeReply(bool value, std::ostream& reply) { reply << (value ? "{true}" : "{false}"); }

void CommandHandler::writeReply(int value, std::ostream& reply) { reply << "{" << value << "}"; }

void CommandHandler::writeReply(double value, std::ostream& reply) { reply << "{" << value << "}"; }

void CommandHandler::writeReply(const char* text, std::ostream& reply) { reply << "{\"" << text << "\"}"; }

void CommandHandler::writeReply(const std::string& text, std::ostream& reply) { writeReply(text.c_str(), reply); }

void CommandHandler::writeReply(long count, const char* const* names, std::ostream& reply) {
    reply << "{";
    appendReply(count, names, reply, false);
    reply << "}";
}

void CommandHandler::writeReply(const std::vector<double>& values, std::ostream& reply) {
    reply << "{";
    for (size_t i = 0; i < values.size(); ++i) reply << (i == 0 ? "" : ", ") << values[i];
    reply << "}";
}

void CommandHandler::appendReply(long count, const char* const* names, std::ostream& reply, bool leadingComma) {
    for (long i = 0; i < count; ++i) reply << (i == 0 && !leadingComma ? "" : ", ") << "\"" << names[i] << "\"";
}

bool CommandHandler::handleCommand(int sessionId, const char* command, std::ostringstream& reply) {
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
        const size_t length = entry.matchedLength != 0 ? entry.matchedLength : std::strlen(entry.literal);
        if (std::strncmp(command, entry.literal, length) == 0) return (this->*entry.execute)(sessionId, command, reply);
    }
    writeReply("UNKNOWN COMMAND", reply);
    return false;
}

bool CommandHandler::getModelName(int, const std::string&, std::ostream& reply) {
    writeReply(globalData->modelName, reply);
    return true;
}

bool CommandHandler::getSolverStats(int, const std::string&, std::ostream& reply) {
    long functionEvaluations, events;
    server->solverStatistics(functionEvaluations, events);
    reply << "{" << functionEvaluations << ", " << events << "}";
    return true;
}

bool CommandHandler::getVariableNames(int, const std::string&, std::ostream& reply) {
    const sim_DATA* model = globalData;
    const struct {
        long count;
        const char* const* names;
    } groups[] = {
        {model->nStates, model->stateNames},     {model->nStates, model->derivativeNames},
        {model->nAlgebraic, model->algvarsNames}, {model->nParameters, model->paramNames},
        {model->nInputVars, model->inputNames},  {model->nOutputVars, model->outputNames},
    };
    reply << "{";
    bool anyWritten = false;
    for (const auto& group : groups) {
        appendReply(group.count, group.names, reply, anyWritten);
        anyWritten = anyWritten || group.count > 0;
    }
    reply << "}";
    return true;
}

bool CommandHandler::getStateVariableNames(int, const std::string&, std::ostream& reply) {
    writeReply(globalData->nStates, globalData->stateNames, reply);
    return true;
}

bool CommandHandler::getStateDerivativeVariableNames(int, const std::string&, std::ostream& reply) {
    writeReply(globalData->nStates, globalData->derivativeNames, reply);
    return true;
}

bool CommandHandler::getAlgebraicVariableNames(int, const std::string&, std::ostream& reply) {
    writeReply(globalData->nAlgebraic, globalData->algvarsNames, reply);
    return true;
}

bool CommandHandler::getParameterNames(int, const std::string&, std::ostream& reply) {
    writeReply(globalData->nParameters, globalData->paramNames, reply);
    return true;
}

bool CommandHandler::getInputVariableNames(int, const std::string&, std::ostream& reply) {
    writeReply(globalData->nInputVars, globalData->inputNames, reply);
    return true;
}

bool CommandHandler::getOutputVariableNames(int, const std::string&, std::ostream& reply) {
    writeReply(globalData->nOutputVars, globalData->outputNames, reply);
    return true;
}

bool CommandHandler::getTime(int, const std::string&, std::ostream& reply) {
    writeReply(server->time(), reply);
    return true;
}

bool CommandHandler::getVariableValues(int, const std::string& command, std::ostream& reply) {
    ArrayParser parser;
    if (!parser.parse(getArgument(command))) {
        writeReply("Failed to parse arguments", reply);
        return false;
    }
    server->getDynamicData(&simData);
    std::vector<double> values;
    for (const std::string& name : parser.document()) {
        const long index = server->lookUpVariable(name);
        if (index < 0 || index >= simData.size()) {
            writeReply("Unknown variable: " + name, reply);
            return false;
        }
        values.push_back(simData.data()[index]);
    }
    writeReply(values, reply);
    return true;
}

bool CommandHandler::readNamedValues(const std::string& command, bool inputsOnly, const char* oddCountMessage,
                                     const char* unknownNameMessage, NamedValues& result, std::ostream& reply) {
    ArrayParser parser;
    if (!parser.parse(getArgument(command))) {
        writeReply("Failed to parse arguments", reply);
        return false;
    }
    const std::vector<std::string>& elements = parser.document();
    if (elements.size() % 2 != 0) {
        writeReply(oddCountMessage, reply);
        return false;
    }
    for (size_t k = 0; k < elements.size(); k += 2) {
        const long index =
            inputsOnly ? server->lookUpInputVariable(elements[k]) : server->lookUpVariable(elements[k]);
        if (index < 0) {
            writeReply(unknownNameMessage + elements[k], reply);
            return false;
        }
        result.indices.push_back(index);
        result.values.push_back(std::atof(elements[k + 1].c_str()));
    }
    return true;
}

bool CommandHandler::setParameterValues(int, const std::string& command, std::ostream& reply) {
    NamedValues changes;
    if (!readNamedValues(command, false, "Odd number of arguments to setParameters", "Unknown parameter ", changes,
                         reply))
        return false;
    server->setParameters(changes.indices, changes.values);
    writeReply(true, reply);
    return true;
}

bool CommandHandler::setInputValues(int, const std::string& command, std::ostream& reply) {
    NamedValues changes;
    if (!readNamedValues(command, true, "Odd number of arguments to setInputValue", "Unknown variable ", changes,
                         reply))
        return false;
    server->setInputVariables(changes.indices, changes.values);
    writeReply(true, reply);
    return true;
}

bool CommandHandler::setSubscription(int sessionId, const std::string& command, std::ostream& reply) {
    const std::string argument = getArgument(command);
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Subscribe: " << argument << std::endl;
    ArrayParser parser;
    if (!parser.parse(argument)) {
        writeReply("Parse error", reply);
        return false;
    }
    std::vector<long> indices;
    for (const std::string& name : parser.document()) {
        const long index = server->lookUpVariable(name);
        if (index < 0) {
            writeReply("Unknown variable: " + name, reply);
            return false;
        }
        indices.push_back(index);
    }
    writeReply(static_cast<int>(server->vrxStreamer().setSubscription(sessionId, indices)), reply);
    return true;
}

bool CommandHandler::startSimulation(int, const std::string&, std::ostream& reply) {
    if (!server->startRun()) {
        writeReply("Simulation has already been started", reply);
        return false;
    }
    writeReply(true, reply);
    return true;
}

bool CommandHandler::stopSimulation(int, const std::string&, std::ostream& reply) {
    if (!server->stopRun()) {
        writeReply("Simulation is not running", reply);
        return false;
    }
    writeReply(true, reply);
    return true;
}

bool CommandHandler::suspendSimulation(int, const std::string&, std::ostream& reply) {
    if (!server->suspendRun()) {
        writeReply("Simulation is not running", reply);
        return false;
    }
    writeReply(true, reply);
    return true;
}

bool CommandHandler::continueSimulation(int, const std::string&, std::ostream& reply) {
    if (!server->continueRun()) {
        writeReply("Simulation is not suspended", reply);
        return false;
    }
    writeReply("true", reply);
    return true;
}

bool CommandHandler::restartSimulation(int, const std::string&, std::ostream& reply) {
    server->restartRun();
    writeReply(true, reply);
    return true;
}

bool CommandHandler::initializeSimulation(int, const std::string&, std::ostream& reply) {
    server->initializeRun();
    writeReply("true", reply);
    return true;
}

bool CommandHandler::terminateSimulation(int, const std::string&, std::ostream&) { return true; }
