// Execution of the text commands of control sessions and their brace-list
// replies.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/dynamic_sim_data.h"

class KvComServer;

class CommandHandler {
public:
    explicit CommandHandler(KvComServer* server) : server(server) {}

    // Runs one command of the session sessionId and writes its reply; true
    // when it succeeded (CMD_REPLY), false for an error reply (CMD_ERROR).
    // The command text is read in place, its list arguments too.
    bool handleCommand(int sessionId, const char* command, std::ostream& reply);

    // The text between the first "(" and the last ")"; empty without them.
    static std::string_view getArgument(std::string_view command);

    static void writeReply(bool value, std::ostream& reply);
    static void writeReply(int value, std::ostream& reply);
    static void writeReply(double value, std::ostream& reply);
    // {"text"}: the text reply.
    static void writeReply(const char* text, std::ostream& reply);
    static void writeReply(const std::string& text, std::ostream& reply);
    // {"a", "b"}
    static void writeReply(long count, const char* const* names, std::ostream& reply);
    // {1, 2.5}: the values at the flat indices.
    static void writeReply(const double* values, const std::vector<int>& indices, std::ostream& reply);
    // The quoted names separated by ", " without braces; with leadingComma
    // one ", " before the first name when there is one.
    static void appendReply(long count, const char* const* names, std::ostream& reply, bool leadingComma);

private:
    struct Command;
    // Flat indices and values of a name, value, name, value ... list.
    struct NamedValues {
        std::vector<long> indices;
        std::vector<double> values;
    };

    // Each command writes its reply and tells whether it succeeded.
    bool getModelName(int sessionId, std::string_view command, std::ostream& reply);
    bool getSolverStats(int sessionId, std::string_view command, std::ostream& reply);
    bool getVariableNames(int sessionId, std::string_view command, std::ostream& reply);
    bool getStateVariableNames(int sessionId, std::string_view command, std::ostream& reply);
    bool getStateDerivativeVariableNames(int sessionId, std::string_view command, std::ostream& reply);
    bool getAlgebraicVariableNames(int sessionId, std::string_view command, std::ostream& reply);
    bool getParameterNames(int sessionId, std::string_view command, std::ostream& reply);
    bool getInputVariableNames(int sessionId, std::string_view command, std::ostream& reply);
    bool getOutputVariableNames(int sessionId, std::string_view command, std::ostream& reply);
    bool getTime(int sessionId, std::string_view command, std::ostream& reply);
    bool getVariableValues(int sessionId, std::string_view command, std::ostream& reply);
    bool setParameterValues(int sessionId, std::string_view command, std::ostream& reply);
    bool setInputValues(int sessionId, std::string_view command, std::ostream& reply);
    bool setSubscription(int sessionId, std::string_view command, std::ostream& reply);
    bool startSimulation(int sessionId, std::string_view command, std::ostream& reply);
    bool stopSimulation(int sessionId, std::string_view command, std::ostream& reply);
    bool suspendSimulation(int sessionId, std::string_view command, std::ostream& reply);
    bool continueSimulation(int sessionId, std::string_view command, std::ostream& reply);
    bool restartSimulation(int sessionId, std::string_view command, std::ostream& reply);
    bool initializeSimulation(int sessionId, std::string_view command, std::ostream& reply);
    bool terminateSimulation(int sessionId, std::string_view command, std::ostream& reply);

    // Parses and validates the list of name, value pairs of a set command;
    // false after writing the error reply.
    bool readNamedValues(std::string_view command, bool inputsOnly, const char* oddCountMessage,
                         const char* unknownNameMessage, NamedValues& result, std::ostream& reply);

    KvComServer* server;
    DynamicSimData simData;
};
