// Server mode against plain runs: wall time from process start to exit of
// a plain run, of a server run without a data client and of a server run
// with one data client subscribed to every variable and reading every
// packet, interleaved, with their ratios to the plain run (of the medians,
// and the median of the ratios of the runs taken together); then the round
// trip of "getTime()" on loopback during a long run, without and with a
// subscribed data client reading in a process of its own (median and 99th
// percentile). Each figure is printed with its target; the exit status is
// 1 when one is missed.
// Usage: server_mode_bench <simulator> <run init file> <long init file> <work dir> [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/sample_statistics.h"
#include "tests/fixtures/kvcom_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 20000;
constexpr int kWarmUpRoundTrips = 200;
constexpr int kStreamTimeoutMs = 60000;
constexpr double kWithoutClientTarget = 1.1;
constexpr double kWithClientTarget = 1.3;
constexpr double kRoundTripMedianTargetUs = 100;
constexpr double kRoundTripP99TargetUs = 250;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool allTargetsMet = true;

void printVerdict(const char* what, double value, double target) {
    const bool met = value <= target;
    allTargetsMet = allTargetsMet && met;
    std::printf("  %-44s %8.2f  target <= %.2f: %s\n", what, value, target, met ? "met" : "MISSED");
}

// A started simulator; in server mode its standard output comes through a
// pipe until the port is known.
struct Simulator {
    pid_t pid = -1;
    int output = -1;

    Simulator(const std::string& program, std::vector<std::string> args, bool readOutput) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeEnds[2] = {-1, -1};
        if (readOutput && pipe(pipeEnds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
            posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (readOutput) {
            close(pipeEnds[1]);
            output = pipeEnds[0];
        }
    }
    // Reads standard output up to the line naming the port; 0 when the
    // program ended without it.
    int port() {
        std::string text;
        char c;
        while (read(output, &c, 1) == 1) {
            text += c;
            const size_t found = text.find("Server listening on 127.0.0.1:");
            if (c == '\n' && found != std::string::npos) return std::atoi(text.c_str() + found + 30);
        }
        return 0;
    }
    // Reads the rest of standard output and collects the exit status.
    int wait() {
        if (output >= 0) {
            char buffer[4096];
            while (read(output, buffer, sizeof buffer) > 0) {
            }
            close(output);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

std::vector<std::string> serverArguments(const std::string& init, const std::string& result) {
    std::vector<std::string> args = {"-f", init, "-v", "1", "-server", "127.0.0.1:0"};
    if (!result.empty()) args.insert(args.end(), {"-r", result});
    return args;
}

// Subscribes the control session to every variable of the model.
bool subscribeToAll(KvComClient& control) {
    const ReceivedPacket names = control.command("getVariableNames()");
    return names.received && control.command("setSubscription(" + names.payload + ")").received;
}

// Reads every packet until the server closes the connection; the count.
long readEveryPacket(KvComClient& data) {
    long packets = 0;
    while (data.receive(kStreamTimeoutMs).received) ++packets;
    return packets;
}

// The time includes starting the process and waiting for its exit, as it does in serverRun, so the
// two can be compared.
double plainRun(const std::string& simulator, const std::string& init, const std::string& result) {
    const Clock::time_point start = Clock::now();
    Simulator run(simulator, {"-f", init, "-r", result}, false);
    if (run.wait() != 0) std::fprintf(stderr, "plain run failed\n");
    return secondsSince(start);
}

// Wall time from the start to the exit of one server run, started at once
// by a control client; with dataClient, one data client subscribed to
// every variable reads every packet on a thread of its own until the end
// (the packets still on their way when the process exits are counted,
// not timed).
double serverRun(const std::string& simulator, const std::string& init, const std::string& result, bool dataClient,
                 long& packets) {
    const Clock::time_point start = Clock::now();
    Simulator run(simulator, serverArguments(init, result), true);
    const int port = run.port();
    packets = 0;
    KvComClient control(port);
    std::unique_ptr<KvComClient> data;
    std::thread reader;
    const int id = control.helloControl();
    if (dataClient) {
        data = std::make_unique<KvComClient>(port);
        data->helloData(id);
        subscribeToAll(control);
        reader = std::thread([&data, &packets] { packets = readEveryPacket(*data); });
    }
    control.command("startSimulation()");
    if (run.wait() != 0) std::fprintf(stderr, "server run failed\n");
    const double seconds = secondsSince(start);
    if (reader.joinable()) reader.join();
    return seconds;
}

struct RoundTrips {
    double medianUs = 0, p99Us = 0;
    size_t count = 0;
};

// Round trips of "getTime()" while a long run goes on, then the run is
// stopped; with dataClient, a child process reads the subscribed stream.
RoundTrips roundTrips(const std::string& simulator, const std::string& init, bool dataClient) {
    Simulator run(simulator, serverArguments(init, ""), true);
    const int port = run.port();
    KvComClient control(port);
    const int id = control.helloControl();
    pid_t reader = -1;
    if (dataClient) {
        subscribeToAll(control);
        reader = fork();
        if (reader == 0) {
            KvComClient data(port);
            data.helloData(id);
            readEveryPacket(data);
            _exit(0);
        }
        // the data session is handed over before the start
        control.command("getTime()");
    }
    control.command("startSimulation()");
    for (int i = 0; i < kWarmUpRoundTrips; ++i) control.command("getTime()");
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        const Clock::time_point start = Clock::now();
        if (!control.command("getTime()").received) break;
        micros.push_back(secondsSince(start) * 1e6);
    }
    control.command("stopSimulation()");
    control.close();
    run.wait();
    if (reader > 0) waitpid(reader, nullptr, 0);
    RoundTrips result;
    std::sort(micros.begin(), micros.end());
    result.count = micros.size();
    if (!micros.empty()) {
        result.medianUs = micros[micros.size() / 2];
        result.p99Us = micros[micros.size() * 99 / 100];
    }
    return result;
}

// Median of the ratios of the runs taken together.
double pairedRatio(const std::vector<double>& server, const std::vector<double>& plain) {
    std::vector<double> ratios;
    for (size_t i = 0; i < server.size(); ++i) ratios.push_back(server[i] / plain[i]);
    return median(ratios);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s <simulator> <run init file> <long init file> <work dir> [repetitions]\n",
                     argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const std::string simulator = argv[1], init = argv[2], longInit = argv[3], work = argv[4];
    const int repetitions = argc > 5 ? std::atoi(argv[5]) : 11;
    std::vector<double> plain, without, with, received;
    for (int i = 0; i < repetitions; ++i) {
        long packets = 0;
        plain.push_back(plainRun(simulator, init, work + "/plain_res.mat"));
        without.push_back(serverRun(simulator, init, work + "/server_res.mat", false, packets));
        with.push_back(serverRun(simulator, init, work + "/server_res.mat", true, packets));
        received.push_back(static_cast<double>(packets));
    }
    std::printf("Process start to exit, median of %d runs of each, interleaved:\n", repetitions);
    std::printf("  plain run                                %.4f s\n", median(plain));
    std::printf("  server run without a data client         %.4f s\n", median(without));
    std::printf("  server run with one subscribed client    %.4f s (median %.0f packets received)\n", median(with),
                median(received));
    std::printf("Ratios to the plain run (of the medians; median of the paired ratios):\n");
    printVerdict("without a data client, of the medians", median(without) / median(plain), kWithoutClientTarget);
    printVerdict("without a data client, paired", pairedRatio(without, plain), kWithoutClientTarget);
    printVerdict("with one data client, of the medians", median(with) / median(plain), kWithClientTarget);
    printVerdict("with one data client, paired", pairedRatio(with, plain), kWithClientTarget);

    std::printf("\"getTime()\" round trips during a run, in microseconds:\n");
    for (const bool dataClient : {false, true}) {
        const RoundTrips trips = roundTrips(simulator, longInit, dataClient);
        std::printf(" %s, %zu commands:\n", dataClient ? "with a subscribed data client" : "without a data client",
                    trips.count);
        printVerdict("median", trips.medianUs, kRoundTripMedianTargetUs);
        printVerdict("99th percentile", trips.p99Us, kRoundTripP99TargetUs);
    }
    return allTargetsMet ? 0 : 1;
}
