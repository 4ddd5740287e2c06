// The TCP communication server of server mode: the listening socket, the
// control sessions served on the main thread, and the state shared between
// the solver thread and the clients (simulation state, hand-over events,
// published snapshot, client values, name maps, command handler, data
// streamer).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_loop.h"
#include "server/command_handler.h"
#include "server/drqcom_packet.h"
#include "server/client_values.h"
#include "server/dynamic_sim_data.h"
#include "server/kv_thread.h"
#include "server/published_snapshot.h"
#include "server/vrx_streamer_thread.h"

class Session;

// Largest payload a control connection may announce.
constexpr uint32_t kMaxControlPacketLength = 50000000;

class KvComServer {
public:
    KvComServer(const std::string& host, int port);
    // Closes and deletes the sessions still listed; stops nothing.
    ~KvComServer();
    KvComServer(const KvComServer&) = delete;
    KvComServer& operator=(const KvComServer&) = delete;

    // Opens, binds and listens, then starts the data streamer; false after
    // a message when any step fails.
    bool startup(bool receiveMode);
    // One wait of at most timeoutMs for the listener and the sessions,
    // then accepting and serving what is ready.
    void handleIncommingRequests(int timeoutMs);
    // Ends the current or next wait of handleIncommingRequests early (any
    // thread): the solver thread calls it when its run has ended.
    void interruptRequestHandling() { loop.wakeUp(); }
    // The descriptor behind interruptRequestHandling, for a signal handler.
    int requestWakeUpDescriptor() const { return loop.wakeUpDescriptor(); }
    void acceptNewSession();
    // Reads and answers one packet; false when the connection is to be
    // closed.
    bool handleIncommingKTLData(Session* session);
    // Stops the streamer, closes every connection and the listener.
    void shutdown();
    VRXStreamerThread& vrxStreamer() { return streamer; }
    // The port bound by startup; 0 before.
    int listeningPort() const { return boundPort; }

    // Run state and hand-over between the solver and the clients.
    DRQSimulationState simulationState();
    void setSimulationState(DRQSimulationState state);
    bool keepRunning() const { return restartRequested; }
    void setKeepRunning(bool keepRunning) { restartRequested = keepRunning; }
    KvEvent& startSimulationEvent() { return startEvent; }
    KvEvent& solverReadyEvent() { return readyEvent; }
    // Main thread, before each run's solver thread starts: state "not
    // started", no restart request, no stale start signal, no hand-over.
    void beginRun();
    // Solver thread, at every hand-over wait, before signalling readiness.
    void noteSolverHandOver() { solverHandedOver = true; }
    // Whether the current run's solver has reached a hand-over.
    bool hasSolverHandedOver() const { return solverHandedOver; }
    // Main thread, once per run after the solver's first hand-over signal.
    void onSolverReady();
    // Publishes the model's values; blocks while suspended; true when
    // client parameter changes were copied into the model.
    bool onCompletedSolverStep();
    // Solver thread, after a wake-up in the waiting state: client inputs
    // and parameter changes go into the model.
    void takeClientChanges();
    // After a client changed parameters or inputs.
    void onNewInputData();
    // Run control of the state commands (main thread). Each checks and
    // changes the state in one step, then wakes the solver where it waits,
    // so that a command that succeeds has taken effect; false when refused.
    // Not started: running; the solver leaves its initialization loop.
    bool startRun();
    // Running and not ending: suspended; the solver blocks at its next
    // hand-over, also when that is the first one of the run.
    bool suspendRun();
    // Suspended: running again.
    bool continueRun();
    // Started: the run ends at its next result row.
    bool stopRun();
    // In any state: the run ends at its next result row and main starts a
    // new one.
    void restartRun();
    // Not started: one more initialization pass.
    void initializeRun();
    // The run ends at its next result row: a waiting or suspended solver
    // is released and the run no longer takes a suspension.
    void endRun();
    // Main thread, after each round: once a console interrupt, SIGTERM or
    // SIGHUP has arrived, the run ends as by "stopSimulation()" in every
    // state.
    void endRunOnStopSignal();
    // Starts the run with the streamer's input values.
    void startSimulation();

    // The published values with the client changes shown in them.
    void getDynamicData(DynamicSimData* target);
    // Streamer thread: copies them and the simulation state
    // when its publication is not `held`; the number of the publication
    // now published.
    long getPublishedData(DynamicSimData* target, long held, DRQSimulationState& stateNow);
    // Streamer thread, before it sleeps: true when a publication newer than
    // `copied` is there; otherwise the next publication wakes the streamer.
    bool publishedAfter(long copied);
    // Streamer thread: true when a publication newer than `copied` comes
    // within the given microseconds.
    bool publishedWithin(long copied, uint64_t microseconds) const;
    double time();
    // Function evaluations and events of the model as of the last hand-over.
    void solverStatistics(long& functionEvaluations, long& events);
    // Half of the pacing step of the running model, in milliseconds.
    int inputWindowMilliseconds();
    long lookUpVariable(std::string_view name) const;
    long lookUpInputVariable(std::string_view name) const;
    std::string lookUpIndex(long index) const;
    void setParameters(const std::vector<long>& indices, const std::vector<double>& values);
    void setInputVariables(const std::vector<long>& indices, const std::vector<double>& values);
    // All inputs at once (input data packets).
    void setInputVariables(const double* values);

private:
    // Serves what arrived on a control session; hands a session that has
    // become a data session over to the streamer. False: close it.
    bool readControlSession(Session* session);
    void fillNameMaps();
    // Solver thread: waits while the run is suspended and not ending.
    void waitWhileSuspended();
    // endRun; the solver is woken also when it runs.
    void requestEndOfRun(bool wakeInEveryState);
    // State from becomes to and the solver is woken; false in another state.
    bool changeStateAndWake(DRQSimulationState from, DRQSimulationState to);
    // Solver thread: the client changes into its inputs and the model;
    // true when a parameter change was pending.
    bool takeClientValues();
    // Solver thread: the client inputs it took into the model record.
    void copyClientInputsIntoModel();
    // The model's values and figures to the readers; the streamer is woken
    // when it sleeps until a publication.
    void publishModel();
    // Client values by flat index; parameters are marked for the solver.
    void writeClientValues(const std::vector<long>& indices, const std::vector<double>& values,
                           bool areParameters);

    std::string host;
    int port;
    int serverSocket;
    int boundPort = 0;
    uint64_t acceptPausedUntilMs = 0;  // after a failed accept
    bool acceptFailing = false;        // the failure has been reported
    std::vector<Session*> sessions;
    platform::EventLoop loop;
    int sessionCounter = 0;
    CommandHandler commandHandler;
    KvEvent startEvent;
    KvEvent readyEvent;
    KvMutex mutex;  // the state, the client values and their flag
    PublishedSnapshot snapshot;  // written by the solver without the mutex
    ClientValues clientValues;
    // Set under the mutex when clients changed values; the solver takes the
    // mutex only then.
    std::atomic<bool> clientChangesPending{false};
    // Solver thread: the client inputs it copies into the model at every
    // step, and whether written values wait for its next publication.
    std::vector<double> solverInputs;
    bool publicationForgetsTaken = false;
    bool snapshotCurrent = false;  // the snapshot belongs to the current run
    VRXStreamerThread streamer;
    // Changed under the mutex; the solver reads it at each step without.
    std::atomic<DRQSimulationState> state{SIMULATION_NOT_STARTED};
    bool runEnding = false;  // under mutex: the current run ends at its next row
    std::atomic<bool> restartRequested{false};
    std::atomic<bool> solverHandedOver{false};
    std::map<std::string, long, std::less<>> nameMap;
    std::map<long, std::string> indexNameMap;
    std::map<std::string, long, std::less<>> inputNameMap;
};
