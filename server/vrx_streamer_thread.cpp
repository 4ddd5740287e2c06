// The data streamer: output packets after hand-overs, input packets in the
// receive window, and the data sessions' lifetime.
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
constexpr uint8_t kLastSubscriptionId = 255;
constexpr int kDefaultStackSize = 0;
constexpr int kWithoutLimit = -1;
}  // namespace

VRXStreamerThread::VRXStreamerThread(KvComServer* server) : KvThread(kDefaultStackSize), server(server) {}

void VRXStreamerThread::addSession(Session* session) {
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Adding VRX session: " << session->sessionId() << std::endl;
    {
        KvMutexLocker lock(mutex);
        handedOver.push_back(session);
    }
    wakeUp();
}

uint8_t VRXStreamerThread::setSubscription(int sessionId, const std::vector<long>& indices) {
    auto subscribed = std::make_shared<const std::vector<long>>(indices);
    KvMutexLocker lock(mutex);
    uint8_t& counter = subscriptionIds[sessionId];
    counter = static_cast<uint8_t>(counter == kLastSubscriptionId ? 1 : counter + 1);
    subscriptions[sessionId] = std::move(subscribed);
    return counter;
}

void VRXStreamerThread::shutdown() {
    keepRunning = false;
    wakeUp();
}

bool VRXStreamerThread::getInputVars(double* target, long count) {
    KvMutexLocker lock(mutex);
    if (count != simData.nInputVars()) {
        SIM_DEBUG(LOG_NORMAL, SUBSYS_COM) << "Incompatible number of input vars" << count << " != "
                                          << simData.nInputVars() << std::endl;
        return false;
    }
    std::copy(simData.inputVars(), simData.inputVars() + count, target);
    return true;
}

void VRXStreamerThread::run() {
    try {
        streamUntilShutdown();
    } catch (...) {
        std::cout << "Internal error" << std::endl;
    }
    closeAllSessions(sessions);
    KvMutexLocker lock(mutex);
    closeAllSessions(handedOver);
    subscriptions.clear();
    subscriptionIds.clear();
}

void VRXStreamerThread::streamUntilShutdown() {
    while (true) {
        takeHandedOverSessions();
        const bool copied = copyLatestPublication();
        const bool sent = sendOutputData();
        if (!keepRunning) {
            // The last step of the run reaches the clients before their
            // connections close.
            finishPendingOutput();
            return;
        }
        if (copied && receiveModeEnabled)
            receiveInputData(server->inputWindowMilliseconds());
        else if (!sent)
            waitForWork();
    }
}

void VRXStreamerThread::takeHandedOverSessions() {
    KvMutexLocker lock(mutex);
    for (Session* session : handedOver) {
        // It gets the next publication, not the one already held.
        session->setPublicationSent(publicationHeld);
        sessions.push_back(session);
    }
    handedOver.clear();
}

bool VRXStreamerThread::copyLatestPublication() {
    KvMutexLocker lock(mutex);
    const long latest = server->getPublishedData(&simData, publicationHeld, stateHeld);
    if (latest == publicationHeld) return false;
    publicationHeld = latest;
    return true;
}

bool VRXStreamerThread::sendOutputData() {
    deliveries.clear();
    {
        KvMutexLocker lock(mutex);
        for (Session* session : sessions) {
            if (session->hasPendingOutput() || session->publicationSent() == publicationHeld) continue;
            Delivery delivery{session, nullptr, 0};
            auto subscribed = subscriptions.find(session->associatedSessionId());
            if (subscribed != subscriptions.end()) {
                delivery.indices = subscribed->second;
                delivery.subscriptionId = subscriptionIds[session->associatedSessionId()];
            }
            deliveries.push_back(std::move(delivery));
        }
    }
    static const std::vector<long> noIndices;
    for (const Delivery& delivery : deliveries) {
        Session* session = delivery.session;
        session->setPublicationSent(publicationHeld);
        const std::vector<long>& indices = delivery.indices != nullptr ? *delivery.indices : noIndices;
        if (!session->sendOutputData(simData, delivery.subscriptionId, stateHeld, indices))
            closeSessionIn(sessions, positionIn(sessions, session), false);
    }
    return !deliveries.empty();
}

void VRXStreamerThread::waitForWork() {
    const bool anyCanTakeAPacket = std::any_of(sessions.begin(), sessions.end(),
                                               [](const Session* session) { return !session->hasPendingOutput(); });
    // Only a streamer that has someone to send to is woken by publications.
    if (anyCanTakeAPacket && server->publishedAfter(publicationHeld)) return;
    waitOnSessions(kWithoutLimit, false);
}

void VRXStreamerThread::finishPendingOutput() {
    while (std::any_of(sessions.begin(), sessions.end(),
                       [](const Session* session) { return session->hasPendingOutput(); })) {
        waitOnSessions(kWithoutLimit, false);
        sendOutputData();
    }
}

void VRXStreamerThread::waitOnSessions(int limitMs, bool inputWindow) {
    std::vector<platform::SocketWatch> watches;
    std::vector<Session*> watched;
    for (Session* session : sessions) {
        if (watches.size() == platform::kMaxWatchedSockets) break;
        platform::SocketWatch watch{session->socket()};
        watch.watchInput = inputWindow;
        watch.watchOutput = session->hasPendingOutput();
        watch.watchPeerClose = !inputWindow;
        watches.push_back(watch);
        watched.push_back(session);
    }
    const int waitMs = millisecondsUntil(earliestStallDeadline(sessions, inputWindow), limitMs);
    if (platform::waitForSockets(watches, waitMs, &wakeUpSignal)) {
        for (size_t k = 0; k < watched.size(); ++k) {
            Session* session = watched[k];
            const platform::SocketWatch& found = watches[k];
            bool keep = !found.exceptional && !found.peerClosed;
            if (keep && found.writable) keep = session->flushOutput();
            if (keep && found.readable) {
                SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Activity on socket: " << session->socket() << std::endl;
                keep = handleIncommingVRXData(session);
            }
            if (!keep) closeSessionIn(sessions, positionIn(sessions, session), true);
        }
    }
    closeStalledSessions(sessions, inputWindow);
}

void VRXStreamerThread::receiveInputData(int ms) {
    timeval start{};
    getClock(&start);
    int remaining = ms;
    while (remaining > 0 && keepRunning) {
        // Sessions handed over meanwhile take part from the next round.
        takeHandedOverSessions();
        // Nothing to listen to: the window ends at once.
        if (sessions.empty()) return;
        waitOnSessions(remaining, true);
        timeval now{};
        getClock(&now);
        remaining = ms - clockDiffmsecs(&now, &start);
    }
}

bool VRXStreamerThread::handleIncommingVRXData(Session* session) {
    if (!session->hasHeader()) {
        const Session::Progress header = session->receiveHeader();
        if (header != Session::Progress::Done) return header == Session::Progress::Waiting;
        const drqcom_header& received = session->header();
        if (received.length == 0) {
            session->finishPacket();
            return true;
        }
        // The length is checked before anything is allocated for the payload.
        if (received.packetType != VRX_INPUT_DATA) return false;
        const long count = static_cast<long>(received.length / sizeof(double));
        if (count != simData.nInputVars()) {
            sim_error() << "Received wrong number of input vars " << count << "!=" << simData.nInputVars()
                        << std::endl;
            return false;
        }
    }
    const Session::Progress payload = session->receiveData();
    if (payload != Session::Progress::Done) return payload == Session::Progress::Waiting;
    std::vector<double> values(static_cast<size_t>(simData.nInputVars()));
    std::memcpy(values.data(), session->receiveBuffer(), values.size() * sizeof(double));
    session->finishPacket();
    server->setInputVariables(values.data());
    if (!values.empty()) SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Setting input: " << values[0] << std::endl;
    return true;
}
