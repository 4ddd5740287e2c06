// Server mode against plain runs on one workload: wall time of plain runs
// and of server runs with one data client subscribed to the states and
// receiving the stream until the end, interleaved, with their ratio; then
// the round trip of "getTime()" on loopback (median and 99th percentile).
// Usage: server_mode_bench <simulator> <init file> <work dir> [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/fixtures/kvcom_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 20000;
constexpr int kWarmUpRoundTrips = 200;
constexpr int kStreamTimeoutMs = 60000;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so the caller's order survives sorting. The vector must not be empty. The default
// 21 runs give the true middle at index 10; an even count gives the upper of the two middle
// values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A started simulator; in server mode its standard output comes through a
// pipe until the port is known.
struct Simulator {
    pid_t pid = -1;
    int output = -1;

    // The arguments are taken by value because argv needs writable pointers, which stay valid
    // until the spawn has returned.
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
            // The child needs only the writing end, which has become its standard output.
            posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (readOutput) {
            // The parent must give up its writing end, or reading would never reach end of file
            // after the child exits.
            close(pipeEnds[1]);
            output = pipeEnds[0];
        }
    }
    // Reads standard output up to the line naming the port; 0 when the
    // program ended without it.
    int port() {
        // Waits for the newline before parsing, so a port number that has only partly arrived is
        // not cut short. The 30 is the length of the searched text, which puts atoi on the first
        // digit.
        std::string text;
        char c;
        while (read(output, &c, 1) == 1) {
            text += c;
            const size_t found = text.find("Server listening on 127.0.0.1:");
            if (c == '\n' && found != std::string::npos) return std::atoi(text.c_str() + found + 30);
        }
        return 0;
    }
    // A signal is reported the way shells do it, 128 plus its number, so signal 9 gives 137. With
    // a piped output, call drain first: a child blocked on a full pipe would never exit.
    int wait() {
        int status = 0;
        waitpid(pid, &status, 0);
        if (output >= 0) close(output);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Returns when the writing side is closed, normally at the child's exit.
void drain(int fd) {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// The time includes starting the process and waiting for its exit, as it does in serverRun, so the
// two can be compared.
double plainRun(const std::string& simulator, const std::string& init, const std::string& result) {
    const Clock::time_point start = Clock::now();
    Simulator run(simulator, {"-f", init, "-r", result}, false);
    if (run.wait() != 0) std::fprintf(stderr, "plain run failed\n");
    return secondsSince(start);
}

// Wall time of one server run with a subscribed data client that reads
// every packet until the server closes the connection.
double serverRun(const std::string& simulator, const std::string& init, const std::string& result,
                 long& packets) {
    const Clock::time_point start = Clock::now();
    Simulator run(simulator, {"-f", init, "-r", result, "-v", "1", "-server", "127.0.0.1:0"}, true);
    const int port = run.port();
    {
        // Both connections belong to one session: the data client introduces itself with the id
        // that the control client received. The block closes them before the process is waited
        // for.
        KvComClient control(port), data(port);
        const int id = control.helloControl();
        data.helloData(id);
        // Subscribing comes before the start, so that the stream is covered from its beginning.
        control.command("setSubscription({\"Fi.y\", \"Omega.y\", \"$dummy\"})");
        control.command("startSimulation()");
        // Counting goes on until a receive yields nothing, either because the connection was
        // closed or because kStreamTimeoutMs passed without a packet.
        packets = 0;
        while (data.receive(kStreamTimeoutMs).received) ++packets;
    }
    drain(run.output);
    if (run.wait() != 0) std::fprintf(stderr, "server run failed\n");
    return secondsSince(start);
}

void roundTrips(const std::string& simulator, const std::string& init, const std::string& result) {
    // The commands are timed before startSimulation is sent, so the round trips do not compete
    // with integration.
    Simulator run(simulator, {"-f", init, "-r", result, "-v", "1", "-server", "127.0.0.1:0"}, true);
    KvComClient control(run.port());
    control.helloControl();
    for (int i = 0; i < kWarmUpRoundTrips; ++i) control.command("getTime()");
    std::vector<double> micros;
    micros.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
        const Clock::time_point start = Clock::now();
        if (!control.command("getTime()").received) break;
        micros.push_back(secondsSince(start) * 1e6);
    }
    // Starts the simulation only now, so that the program can run to its end and drain can see its
    // output close.
    control.command("startSimulation()");
    drain(run.output);
    run.wait();
    std::sort(micros.begin(), micros.end());
    // Prints the number of replies actually timed. For 20000 samples the indices are 10000 and
    // 19800.
    std::printf("getTime() round trip over %zu commands: median %.1f us, 99th percentile %.1f us\n", micros.size(),
                micros[micros.size() / 2], micros[micros.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <simulator> <init file> <work dir> [repetitions]\n", argv[0]);
        return 2;
    }
    // Writing to a connection the server has closed then returns an error instead of killing the
    // benchmark. Spawned simulators inherit the ignored signal.
    signal(SIGPIPE, SIG_IGN);
    const std::string simulator = argv[1], init = argv[2], work = argv[3];
    const int repetitions = argc > 4 ? std::atoi(argv[4]) : 21;
    std::vector<double> plain, server;
    std::vector<double> received;
    // Plain and server runs alternate, so a slow drift in the machine's speed affects both medians
    // alike.
    for (int i = 0; i < repetitions; ++i) {
        plain.push_back(plainRun(simulator, init, work + "/plain_res.mat"));
        long packets = 0;
        server.push_back(serverRun(simulator, init, work + "/server_res.mat", packets));
        received.push_back(static_cast<double>(packets));
    }
    const double plainMedian = median(plain), serverMedian = median(server);
    std::printf("W1 plain run: median wall %.4f s over %d runs\n", plainMedian, repetitions);
    std::printf("W1 server run with one subscribed data client: median wall %.4f s, median %.0f packets received\n",
                serverMedian, median(received));
    std::printf("ratio server / plain: %.2f\n", serverMedian / plainMedian);
    roundTrips(simulator, init, work + "/round_trip_res.mat");
    return 0;
}
