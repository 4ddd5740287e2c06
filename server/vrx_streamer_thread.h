// The data-stream thread of server mode: owns the data sessions and the
// subscriptions, sends the latest snapshot to every data session after
// each hand-over, and in receive mode listens for input data packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "server/dynamic_sim_data.h"
#include "server/kv_thread.h"

class KvComServer;
class Session;

class VRXStreamerThread : public KvThread {
public:
    explicit VRXStreamerThread(KvComServer* server);
    // Deletes no session: run() closes and deletes them when it ends.
    ~VRXStreamerThread() override = default;

    KvEvent& newDataEvent() { return dataEvent; }
    // Takes ownership of a data session (main thread).
    void addSession(Session* session);
    // Stores the flat indices subscribed by a control session; returns its
    // new subscription id (1 to 255, then 1 again).
    uint8_t setSubscription(int sessionId, const std::vector<long>& indices);
    // Set before the thread starts: listen for input packets after pushes.
    void setReceiveModeEnabled(bool enabled) { receiveModeEnabled = enabled; }
    // Asks the thread to end after its current push.
    void shutdown();
    // Copies the private snapshot's inputs when count matches their
    // number; true when it did.
    bool getInputVars(double* target, long count);

    void run() override;

private:
    void streamUntilShutdown();
    // Copies the latest snapshot and sends it to every data session.
    void pushLatestSnapshot();
    void sendOutputData();
    void receiveInputData(int ms);
    bool handleIncommingVRXData(Session* session);

    KvMutex mutex;  // sessions, subscriptions, subscriptionIds
    KvEvent dataEvent;
    std::atomic<bool> keepRunning{true};
    std::vector<Session*> sessions;
    KvComServer* server;
    std::map<int, std::vector<long>> subscriptions;
    std::map<int, uint8_t> subscriptionIds;
    DynamicSimData simData;
    long publicationsSent = 0;  // publication count of the snapshot last pushed
    bool receiveModeEnabled = false;
};
