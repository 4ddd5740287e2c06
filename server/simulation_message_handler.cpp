// Message handling of the named-pipe channel: one message per call of
// handleMessages, matched exactly, answered on the reply pipe.
#include "server/simulation_message_handler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/simulation_result.h"
#include "platform/clock.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_real_time.h"
#include "runtime/stop_request.h"
#include "server/simulation_message_server.h"

// Answers text commands from the controlling application and lets them steer the run. Messages
// come in through waitForStartMessage before the run and handleMessages during it; both pass the
// text to handleApplicationMessage, which compares it with the known commands and replies from
// globalData. A pause stays inside suspendSimulation, which reads the pipe itself until the run
// may go on. Two flags carry the outcome: hasReceivedStart ends the wait for the start, and
// userTermination asks the run to stop.
int hasReceivedStart = 0;

namespace {

constexpr int kPausePollMilliseconds = 500;
constexpr int kStartPollMilliseconds = 100;

// One message freed when it goes out of scope.
struct ReceivedMessage {
    // Stays null until a read succeeds; free accepts null, so a failed read needs no extra
    // handling.
    char* text = nullptr;
    ~ReceivedMessage() { std::free(text); }
};

// Reads the next message; false (reported) on a failed read.
bool receive(ReceivedMessage& message) {
    if (readMessage(&message.text) == 0) return true;
    sim_error() << "Internal error reading message from pipe" << std::endl;
    return false;
}

// The whole text must match: "time()" without the semicolon counts as an unknown command.
bool is(const char* message, const char* text) { return std::strcmp(message, text) == 0; }

}  // namespace

void writeBoolResponse(bool value) { writeResponse(value ? "true" : "false"); }

void writeRealResponse(double value) {
    // "%f" of a large time needs more than a fixed buffer holds.
    const int length = std::snprintf(nullptr, 0, "%f", value);
    // snprintf does not count the terminating NUL, hence the extra byte: 1.5 prints as "1.500000",
    // 8 characters in a buffer of 9.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::snprintf(text.data(), text.size(), "%f", value);
    writeResponse(text.data());
}

void writeStringListResponse(long count, const char** names) {
    std::string list = "{";
    // The names a and b give {"a","b"}; a count of zero gives {} without touching names.
    for (long i = 0; i < count; ++i) {
        if (i > 0) list += ",";
        list += "\"";
        list += names[i];
        list += "\"";
    }
    list += "}";
    writeResponse(list.c_str());
}

void writeGetModelNameResponse() {
    const std::string reply = std::string("{\"") + globalData->modelName + "\"}";
    writeResponse(reply.c_str());
}

void suspendProcess(int milliseconds) { platform::sleepMilliseconds(static_cast<uint64_t>(milliseconds)); }

void suspendSimulation() {
    // A stop request from elsewhere (a signal) ends the pause too; the run
    // then stops at this row. Once a stop has ended the run, a pause served
    // by its closing row is over at once: the process is on its way out.
    while (userTermination == 0 && !stopRequestTaken()) {
        waitWatchingTheReplyPipe(kPausePollMilliseconds);
        writeKeptReplies();
        if (!hasIncommingMessage()) continue;
        ReceivedMessage message;
        if (!receive(message)) continue;
        if (is(message.text, "continue();")) break;
        if (is(message.text, "terminate();")) {
            userTermination = 1;
            break;
        }
    }
    // The pause does not count as lateness of a run paced to real time (a
    // run without a pacing clock, such as a steady-state search, has none).
    if (globalRTData.startClock != nullptr) resetRealTimeClock();
}

void handleApplicationMessage(char* message) {
    sim_DATA* data = globalData;
    if (is(message, "terminate();")) {
        userTermination = 1;
        writeBoolResponse(true);
    } else if (is(message, "pause();")) {
        // The application may read the result file once the pause is
        // confirmed.
        flushResultRows();
        writeBoolResponse(true);
        suspendSimulation();
        writeBoolResponse(true);
    } else if (is(message, "time();")) {
        writeRealResponse(data->time);
    } else if (is(message, "start();")) {
        hasReceivedStart = 1;
        writeBoolResponse(true);
    } else if (is(message, "getModelName();")) {
        writeGetModelNameResponse();
    } else if (is(message, "getStateVariableNames();")) {
        writeStringListResponse(data->nStates, data->stateNames);
    } else if (is(message, "getStateDerivativeVariableNames();")) {
        writeStringListResponse(data->nStates, data->derivativeNames);
    } else if (is(message, "getAlgebraicVariableNames();")) {
        writeStringListResponse(data->nAlgebraic, data->algvarsNames);
    } else if (is(message, "getParameterNames();")) {
        writeStringListResponse(data->nParameters, data->paramNames);
    } else if (is(message, "getInputVariableNames();")) {
        writeStringListResponse(data->nInputVars, data->inputNames);
    } else if (is(message, "getOutputVariableNames();")) {
        writeStringListResponse(data->nOutputVars, data->outputNames);
    } else {
        sim_error() << "Unknown command " << message << " from application" << std::endl;
        writeBoolResponse(false);
    }
}

void handleMessages() {
    if (!isMessageLookDue()) return;
    writeKeptReplies();
    if (!hasIncommingMessage()) return;
    ReceivedMessage message;
    if (!receive(message)) return;
    SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Recieved " << message.text << " from application." << std::endl;
    handleApplicationMessage(message.text);
}

void waitForStartMessage() {
    while (hasReceivedStart == 0) {
        SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Waiting for start command" << std::endl;
        if (hasIncommingMessage()) {
            ReceivedMessage message;
            if (receive(message)) {
                SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Received " << message.text << " from application." << std::endl;
                handleApplicationMessage(message.text);
                // hasReceivedStart is already set here, so the break only spares the run one last
                // sleep. After other messages the loop sleeps and polls again.
                if (is(message.text, "start();")) break;
            }
        }
        suspendProcess(kStartPollMilliseconds);
    }
}
