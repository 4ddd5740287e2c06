// The data streamer: output packets after hand-overs, input packets in the
// receive window, and the data sessions' lifetime.
#include "server/vrx_streamer_thread.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "runtime/simulation_debug.h"
#include "runtime/simulation_real_time.h"
#include "server/kvcom_server.h"
#include "server/kvcom_session.h"

namespace {
constexpr uint8_t kLastSubscriptionId = 255;
constexpr int kDefaultStackSize = 0;
constexpr int kWithoutLimit = -1;
// What the kernel keeps unsent for a data session: enough for steady
// streaming, little enough that a slow reader gets recent steps rather
// than a backlog of megabytes.
constexpr int kDataUnsentBytes = 16384;
constexpr uint64_t kPublicationLookMicroseconds = 100;
}  // namespace

VRXStreamerThread::VRXStreamerThread(KvComServer* server)
    : KvThread(kDefaultStackSize),
      reader([this](Session* session) {
          SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Activity on socket: " << session->socket() << std::endl;
          return handleIncommingVRXData(session);
      }),
      server(server) {}

void VRXStreamerThread::addSession(Session* session) {
    SIM_DEBUG(LOG_VERBOSE, SUBSYS_COM) << "Adding VRX session: " << session->sessionId() << std::endl;
    platform::limitUnsentBytes(session->socket(), kDataUnsentBytes);
    {
        KvMutexLocker lock(mutex);
        handedOver.push_back(session);
    }
    wakeUp();
}

uint8_t VRXStreamerThread::setSubscription(int sessionId, std::vector<long> indices) {
    auto subscribed = std::make_shared<const std::vector<long>>(std::move(indices));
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
    // pushLatestSnapshot refills simData under this mutex, so the copied values all belong to one
    // snapshot.
    std::copy(simData.inputVars(), simData.inputVars() + count, target);
    return true;
}

void VRXStreamerThread::setPublicationCopiedProbe(std::function<void()> probe) {
    KvMutexLocker lock(mutex);
    publicationCopiedProbe = std::move(probe);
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
        // The shutdown comes after the run's last publication: read before
        // the copy, it lets the copy take that one.
        const bool ending = !keepRunning;
        takeHandedOverSessions();
        const bool copied = copyLatestPublication();
        const bool sent = sendOutputData(ending);
        if (ending) {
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
        session->setPublicationAtHandOver(publicationHeld);
        sessions.push_back(session);
    }
    handedOver.clear();
}

bool VRXStreamerThread::copyLatestPublication() {
    KvMutexLocker lock(mutex);
    const long latest = server->getPublishedData(&simData, publicationHeld, stateHeld);
    if (latest == publicationHeld) return false;
    publicationHeld = latest;
    // Frequent until two in a row came far apart (a paced run): one pause
    // of the solver is no change of pace.
    const uint64_t now = platform::tickMicroseconds();
    const bool farApart = now - lastCopyMicroseconds >= kPublicationLookMicroseconds;
    publicationsFrequent = !(farApart && lastCopiesFarApart);
    lastCopiesFarApart = farApart;
    lastCopyMicroseconds = now;
    if (publicationCopiedProbe) publicationCopiedProbe();
    return true;
}

bool VRXStreamerThread::sendOutputData(bool ending) {
    deliveries.clear();
    {
        KvMutexLocker lock(mutex);
        for (Session* session : sessions) {
            if (session->hasPendingOutput() || session->publicationSent() == publicationHeld) continue;
            // It gets the next publication, not the one already held, unless none is to come.
            if (!ending && session->publicationAtHandOver() == publicationHeld) continue;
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
    // A solver that publishes every few microseconds pauses only for a
    // result row it writes: looking for its next publication a little
    // first spares it the system call of a wake-up.
    if (anyCanTakeAPacket &&
        ((publicationsFrequent && server->publishedWithin(publicationHeld, kPublicationLookMicroseconds)) ||
         server->publishedAfter(publicationHeld)))
        return;
    waitOnSessions(kWithoutLimit, false);
}

void VRXStreamerThread::finishPendingOutput() {
    const uint64_t giveUpAt = platform::coarseTickMilliseconds() + kProgressTimeoutMs;
    auto waitingForTheLast = [this](const Session* session) {
        return session->hasPendingOutput() || session->publicationSent() != publicationHeld;
    };
    while (std::any_of(sessions.begin(), sessions.end(), waitingForTheLast) &&
           platform::coarseTickMilliseconds() < giveUpAt) {
        loop.wakeAt(giveUpAt);
        waitOnSessions(kWithoutLimit, false);
        sendOutputData(true);
    }
}

void VRXStreamerThread::waitOnSessions(int limitMs, bool inputWindow) {
    size_t read = 0;
    for (Session* session : sessions) {
        // Outside the input window a data session is not read; in it, one
        // whose peer closed its sending side is not either.
        const bool input = inputWindow && !session->inputEnded() && read < kMaxReadSockets;
        if (input) ++read;
        watchSession(loop, sessions, session, input, reader);
    }
    loop.run(limitMs);
    closeStalledSessions(sessions);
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
    const Session::Progress packet = session->receivePacket([this](const drqcom_header& received) {
        if (received.length == 0) return true;
        // The length is checked before anything is allocated for the payload.
        if (received.packetType != VRX_INPUT_DATA) return false;
        const long count = static_cast<long>(received.length / sizeof(double));
        if (count != simData.nInputVars()) {
            sim_error() << "Received wrong number of input vars " << count << "!=" << simData.nInputVars()
                        << std::endl;
            return false;
        }
        return true;
    });
    // A peer that only reads keeps getting its packets.
    if (packet == Session::Progress::Ended) return true;
    if (packet != Session::Progress::Done) return packet == Session::Progress::Waiting;
    if (session->header().length == 0) {
        session->finishPacket();
        return true;
    }
    std::vector<double> values(static_cast<size_t>(simData.nInputVars()));
    std::memcpy(values.data(), session->receiveBuffer(), values.size() * sizeof(double));
    session->finishPacket();
    server->setInputVariables(values.data());
    if (!values.empty()) SIM_DEBUG(LOG_DEBUG, SUBSYS_COM) << "Setting input: " << values[0] << std::endl;
    return true;
}
