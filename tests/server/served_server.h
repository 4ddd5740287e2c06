// A communication server on a loopback port, served by a thread of the
// test as the main thread would, over a record of the scripted unit with
// two states, one algebraic variable, two parameters, two inputs and one
// output.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "runtime/simulation_real_time.h"
#include "server/kvcom_server.h"
#include "tests/fixtures/kvcom_client.h"
#include "tests/fixtures/scripted_run.h"

namespace served_server {

constexpr int kRoundMs = 10;
// The model time of the fixture's first publication.
constexpr double kFirstPublishedTime = 0.5;

inline void describeModel() {
    using scripted_unit::layout;
    scripted_unit::reset();
    layout.nStates = 2;
    layout.nAlgebraic = 1;
    layout.nParameters = 2;
    layout.nInputVars = 2;
    layout.nOutputVars = 1;
    static const char* states[] = {"x", "y"};
    static const char* derivatives[] = {"der(x)", "der(y)"};
    static const char* algebraics[] = {"a"};
    static const char* parameters[] = {"p", "q"};
    static const char* inputs[] = {"u1", "u2"};
    static const char* outputs[] = {"o"};
    layout.stateNames = states;
    layout.derivativeNames = derivatives;
    layout.algvarsNames = algebraics;
    layout.paramNames = parameters;
    layout.inputNames = inputs;
    layout.outputNames = outputs;
}

// The output packet of the publication at model time `time`. Earlier
// packets are skipped: the streamer's first wake after start-up may reach
// a data session that has just been handed over.
inline ReceivedPacket receiveAt(KvComClient& client, double time) {
    for (int i = 0; i < 10; ++i) {
        ReceivedPacket packet = client.receive();
        if (!packet.received || (!packet.values().empty() && packet.values()[0] == time)) return packet;
    }
    return ReceivedPacket();
}

// True when no reply to a command arrives within ms (output packets are
// skipped).
inline bool noReplyWithin(KvComClient& client, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        ReceivedPacket packet = client.receive(static_cast<int>(left.count()) + 1);
        if (packet.received && packet.header.packetType != VRX_OUTPUT_DATA) return false;
    }
    return true;
}

class ServedServer : public ::testing::Test {
protected:
    // receiveMode: the streamer listens for input packets after pushes,
    // for windowMs.
    void serve(bool receiveMode = false, int windowMs = 0) {
        describeModel();
        run = std::make_unique<scripted_unit::ScriptedRun>();
        sim_DATA* model = run->data;
        model->time = kFirstPublishedTime;
        model->states[0] = 1.5;
        model->states[1] = -2.0;
        model->algebraics[0] = 7.0;
        model->parameters[0] = 10.0;
        model->parameters[1] = 20.0;
        model->outputVars[0] = 99.0;
        globalRTData.stepSize = 2.0 * windowMs / 1000.0;
        server = std::make_unique<KvComServer>("127.0.0.1", 0);
        server->onSolverReady();
        ASSERT_TRUE(server->startup(receiveMode));
        port = server->listeningPort();
        serving = std::thread([this] {
            while (!stopServing) server->handleIncommingRequests(kRoundMs);
        });
    }
    void TearDown() override {
        syncClient.reset();
        stopServing = true;
        if (serving.joinable()) serving.join();
        if (server) server->shutdown();
        server.reset();
        run.reset();
        globalRTData.stepSize = 0.0;
    }
    // A connection that has said "HELLO_KTL".
    std::unique_ptr<KvComClient> controlClient(int* id = nullptr) {
        auto client = std::make_unique<KvComClient>(port);
        const int answered = client->helloControl();
        EXPECT_GT(answered, 0);
        if (id != nullptr) *id = answered;
        return client;
    }

    // A data session of the control session controlId, once the streamer
    // owns it: the serving thread hands it over in the round of its reply,
    // so a later reply on another connection means it is done.
    std::unique_ptr<KvComClient> handedOverDataClient(int controlId, int receiveBufferBytes = 0) {
        auto client = std::make_unique<KvComClient>(port, receiveBufferBytes);
        EXPECT_GT(client->helloData(controlId), 0);
        if (!syncClient) syncClient = std::make_unique<KvComClient>(port);
        EXPECT_TRUE(syncClient->command("getTime()").received);
        return client;
    }

    // What the solver does after a step, here at model time `time`.
    void publishAt(double time) {
        run->data->time = time;
        server->onCompletedSolverStep();
    }

    std::unique_ptr<scripted_unit::ScriptedRun> run;
    std::unique_ptr<KvComClient> syncClient;
    std::unique_ptr<KvComServer> server;
    std::thread serving;
    std::atomic<bool> stopServing{false};
    int port = 0;
};

}  // namespace served_server
