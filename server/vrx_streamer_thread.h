// The data-stream thread of server mode: owns the data sessions and the
// subscriptions, sends the latest snapshot to every data session after
// hand-overs, and in receive mode listens for input data packets. It waits
// on its data connections and a wake-up descriptor, so that a failed
// connection or room for kept output is seen while nothing is published;
// each session takes packets at its own pace and gets the latest snapshot,
// and every session there at the end gets the run's last one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/event_loop.h"
#include "server/drqcom_packet.h"
#include "server/dynamic_sim_data.h"
#include "server/kv_thread.h"
#include "server/session_list.h"

class KvComServer;
class Session;

class VRXStreamerThread : public KvThread {
public:
    explicit VRXStreamerThread(KvComServer* server);
    // Deletes no session: run() closes and deletes them when it ends.
    ~VRXStreamerThread() override = default;

    // Ends the thread's wait (any thread): a publication it asked for, a
    // new session, the shutdown.
    void wakeUp() { loop.wakeUp(); }
    // Takes ownership of a data session (main thread).
    void addSession(Session* session);
    // Stores the flat indices subscribed by a control session; returns its
    // new subscription id (1 to 255, then 1 again).
    uint8_t setSubscription(int sessionId, std::vector<long> indices);
    // Set before the thread starts: listen for input packets after pushes.
    void setReceiveModeEnabled(bool enabled) { receiveModeEnabled = enabled; }
    // Asks the thread to end after sending the latest snapshot.
    void shutdown();
    // Copies the private snapshot's inputs when count matches their
    // number; true when it did.
    bool getInputVars(double* target, long count);
    // For tests: called on the streamer thread, under its mutex, after
    // each copy of a publication and before it is sent.
    void setPublicationCopiedProbe(std::function<void()> probe);

    void run() override;

private:
    using Indices = std::shared_ptr<const std::vector<long>>;
    // One packet to send: the session and its control session's
    // subscription as it stood.
    struct Delivery {
        Session* session;
        Indices indices;
        uint8_t subscriptionId;
    };

    void streamUntilShutdown();
    void takeHandedOverSessions();
    // Copies the shared snapshot when a newer one is published; true when
    // it did.
    bool copyLatestPublication();
    // The held snapshot to every session that has not had it and has no
    // output kept; sent outside the lock. A session gets the publication
    // held when it came only at the end. False when there was none.
    bool sendOutputData(bool ending);
    // Until a publication, a new session, a closed data connection, room
    // for kept output or a stall.
    void waitForWork();
    // At the end: every session gets the last publication, kept output
    // going out within its progress bound, all within one such bound.
    void finishPendingOutput();
    void receiveInputData(int ms);
    bool handleIncommingVRXData(Session* session);
    // One wait on the data sessions (input too in the receive window) and
    // what it found; limitMs -1: until something happens.
    void waitOnSessions(int limitMs, bool inputWindow);

    KvMutex mutex;  // handedOver, subscriptions, subscriptionIds, simData, the probe
    platform::EventLoop loop;
    const SessionReader reader;
    std::atomic<bool> keepRunning{true};
    std::vector<Session*> handedOver;  // from main, not yet taken up
    std::vector<Session*> sessions;    // the streamer thread's own
    KvComServer* server;
    std::map<int, Indices> subscriptions;
    std::map<int, uint8_t> subscriptionIds;
    DynamicSimData simData;
    long publicationHeld = 0;  // the publication simData holds
    uint64_t lastCopyMicroseconds = 0;
    bool lastCopiesFarApart = false;
    bool publicationsFrequent = false;
    DRQSimulationState stateHeld = SIMULATION_NOT_STARTED;
    std::vector<Delivery> deliveries;
    bool receiveModeEnabled = false;
    std::function<void()> publicationCopiedProbe;
};
