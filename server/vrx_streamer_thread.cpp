// The data streamer: output packets after every hand-over, input packets
// in the receive window, and the data sessions' lifetime.
#include "server/vrx_streamer_thread.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "platform/tcp_socket.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_real_time.h"
#include "server/kvcom_server.h"
#include "server/kvcom_session.h"

namespace {
// Largest value of a uint8_t. Ids wrap to 1, not 0, because sendOutputData sends 0 for a session
// without a subscription.
constexpr uint8_t kLastSubscriptionId = 255;
constexpr int kDefaultStackSize = 0;
}  // namespace

VRXStreamerThread::VRXStreamerThread(KvComServer* server) : KvThread(kDefaultStackSize), server(server) {}

void VRXStreamerThread::addSession(Session* session) {
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Adding VRX session: " << session->sessionId() << std::endl;
    // The list is shared with the streamer thread, which walks it and removes failed sessions
    // under the same mutex.
    KvMutexLocker lock(mutex);
    sessions.push_back(session);
}

uint8_t VRXStreamerThread::setSubscription(int sessionId, const std::vector<long>& indices) {
    KvMutexLocker lock(mutex);
    // A session seen for the first time gets a counter of 0 from the map, so its first
    // subscription has id 1.
    uint8_t& counter = subscriptionIds[sessionId];
    counter = static_cast<uint8_t>(counter == kLastSubscriptionId ? 1 : counter + 1);
    // Replaces the earlier indices as a whole. The id changes under the same lock, so a packet
    // cannot pair a new id with old indices.
    subscriptions[sessionId] = indices;
    return counter;
}

void VRXStreamerThread::shutdown() {
    // The flag must be cleared before the trigger: a thread woken first could still see it set,
    // push once more and go back to waiting.
    keepRunning = false;
    dataEvent.trigger();
}

bool VRXStreamerThread::getInputVars(double* target, long count) {
    KvMutexLocker lock(mutex);
    if (count != simData.nInputVars()) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_COM) << "Incompatible number of input vars" << count << " != "
                                          << simData.nInputVars() << std::endl;
        return false;
    }
    // pushLatestSnapshot refills simData under this mutex, so the copied values all belong to one
    // snapshot.
    std::copy(simData.inputVars(), simData.inputVars() + count, target);
    return true;
}

void VRXStreamerThread::run() {
    try {
        streamUntilShutdown();
    } catch (...) {
        std::cout << "Internal error" << std::endl;
    }
    // Reached after a normal end and after an exception alike, so the sessions owned by this
    // thread are released in both cases.
    KvMutexLocker lock(mutex);
    closeAllSessions(sessions);
    subscriptions.clear();
    subscriptionIds.clear();
}

void VRXStreamerThread::streamUntilShutdown() {
    while (true) {
        if (!dataEvent.wait()) {
            sim_error() << "Wait for new data event failed." << std::endl;
            return;
        }
        if (!keepRunning) {
            // The last step of the run reaches the clients before their
            // connections close, also when it came during the previous push.
            if (server->publicationCount() != publicationsSent) pushLatestSnapshot();
            return;
        }
        pushLatestSnapshot();
        if (receiveModeEnabled) receiveInputData(server->inputWindowMilliseconds());
    }
}

void VRXStreamerThread::pushLatestSnapshot() {
    {
        // The block ends the lock before sendOutputData takes the same mutex.
        KvMutexLocker lock(mutex);
        // counted first: a publication in between is sent again, never lost
        publicationsSent = server->publicationCount();
        server->getDynamicData(&simData);
    }
    sendOutputData();
}

void VRXStreamerThread::sendOutputData() {
    // Sessions without a subscription still get a packet, with the time and state but no values.
    static const std::vector<long> noIndices;
    KvMutexLocker lock(mutex);
    // The position advances only after a successful send: closing a session removes it from the
    // list, and the next one moves into its place.
    for (size_t position = 0; position < sessions.size();) {
        Session* session = sessions[position];
        const std::vector<long>* indices = &noIndices;
        uint8_t subscriptionId = 0;
        // Subscriptions are stored under the id of the control session, so the lookup uses the
        // associated id and not the data session's own.
        auto subscribed = subscriptions.find(session->associatedSessionId());
        if (subscribed != subscriptions.end()) {
            indices = &subscribed->second;
            subscriptionId = subscriptionIds[session->associatedSessionId()];
        }
        const DRQSimulationState state = server->simulationState();
        if (session->sendOutputData(simData, subscriptionId, state, *indices))
            ++position;
        else
            closeSessionIn(sessions, position, false);
    }
}

void VRXStreamerThread::receiveInputData(int ms) {
    timeval start{};
    getClock(&start);
    int remaining = ms;
    while (remaining > 0) {
        std::vector<platform::SocketWatch> watches;
        std::vector<Session*> watched;
        {
            // Only the copying of the list is locked. The wait below runs without the mutex, so
            // addSession and setSubscription are not held up for the whole window.
            KvMutexLocker lock(mutex);
            for (Session* session : sessions) {
                if (watches.size() == platform::kMaxWatchedSockets) break;
                watches.push_back({session->socket()});
                watched.push_back(session);
            }
        }
        // Nothing to listen to: the window ends at once.
        if (watched.empty()) return;
        if (platform::waitForSockets(watches, remaining)) {
            KvMutexLocker lock(mutex);
            for (size_t k = 0; k < watched.size(); ++k) {
                // Looked up anew for each session, because a session closed earlier in this loop
                // shifts the positions behind it. The pointer is still in the list, as only this
                // thread removes sessions.
                const size_t position = static_cast<size_t>(
                    std::find(sessions.begin(), sessions.end(), watched[k]) - sessions.begin());
                if (watches[k].exceptional) {
                    closeSessionIn(sessions, position, true);
                } else if (watches[k].readable) {
                    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Activity on socket: " << watched[k]->socket() << std::endl;
                    if (!handleIncommingVRXData(watched[k])) closeSessionIn(sessions, position, true);
                }
            }
        }
        timeval now{};
        getClock(&now);
        // Measured from the start of the window, so traffic cannot extend it: with ms at 100 and a
        // packet after 30 ms, the next wait lasts at most 70 ms.
        remaining = ms - clockDiffmsecs(&now, &start);
    }
}

// Handles one packet while receiveInputData holds the mutex. False makes the caller close the
// session, true keeps it open.
bool VRXStreamerThread::handleIncommingVRXData(Session* session) {
    drqcom_header header;
    if (!session->receiveHeader(&header)) return false;
    // A packet without payload is accepted whatever its type; there is nothing more to read.
    if (header.length == 0) return true;
    // The length is checked before anything is allocated for the payload.
    if (header.packetType != VRX_INPUT_DATA) return false;
    const long count = static_cast<long>(header.length / sizeof(double));
    // A length of 24 bytes makes 3 values, which the model must have as inputs. This also bounds
    // the size passed to receiveData.
    if (count != simData.nInputVars()) {
        sim_error() << "Received wrong number of input vars " << count << "!=" << simData.nInputVars() << std::endl;
        return false;
    }
    if (!session->receiveData(header.length)) return false;
    std::vector<double> values(static_cast<size_t>(count));
    // Copied rather than cast, because the character buffer need not be aligned for doubles.
    std::memcpy(values.data(), session->receiveBuffer(), values.size() * sizeof(double));
    server->setInputVariables(values.data());
    // values[0] exists only when the model has inputs.
    if (count > 0) SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Setting input: " << values[0] << std::endl;
    return true;
}
