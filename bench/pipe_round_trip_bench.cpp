// The named-pipe channel of simulator_a (model unit A) side by side with
// plain runs:
// - the cost of an idle channel: 1,000,000 result rows without "-c" and
//   with "-c" and a connected controller that sends nothing, without and
//   with a result file, in interleaved pairs; the medians of the wall times
//   (start to exit) and of the run's own time ("Simulation took"), and the
//   ratios of the medians and the medians of the ratios of the pairs;
// - "time();" round trips during a run with a small output interval, sent
//   back to back (a controller in conversation) and spaced a few
//   milliseconds apart (each one finds the channel idle): median and 99th
//   percentile, next to the mean row period (a message waits for a row by
//   design).
// Usage: pipe_round_trip_bench [pairs] [round trips]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/sample_statistics.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/pipe_client.h"
#include "tests/fixtures/run_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultPairs = 7;
constexpr int kDefaultRoundTrips = 20000;
constexpr int kWarmUpRoundTrips = 200;
constexpr int kSpacedRoundTrips = 300;
constexpr int kShortestSpacingUs = 2000;
constexpr int kLongestSpacingUs = 5000;
constexpr double kStepSize = 0.001;
// The idle-cost workload: 1,000,000 output points.
const char* const kIdleEnd = "1000";
const char* const kIdleOutputSteps = "1000000";
// Far more rows than the round trips take; the run is stopped at the end.
const char* const kRoundTripEnd = "1000000";
const char* const kRoundTripOutputSteps = "1000000000";

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One run's wall time and the run's own time as it reports it, in seconds.
struct Timing {
    double wall = 0;
    double run = 0;
};

double reportedRunSeconds(const std::string& out) {
    const std::string marker = "Simulation took ";
    const size_t at = out.find(marker);
    return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + marker.size());
}

bool timedRun(const std::string& directory, std::vector<std::string> args, bool withChannel, Timing& timing) {
    const std::string pipeId = uniquePipeId("bench_idle");
    if (withChannel) args.insert(args.end(), {"-c", pipeId});
    const Clock::time_point start = Clock::now();
    StartedProcess simulator = startProcess(builtExecutable("simulator_a"), args, directory);
    PipeClient idleController(pipeId);
    if (withChannel && !idleController.connect(PipeClient::Order::CommandFirst)) {
        std::fprintf(stderr, "the simulator did not open the channel\n");
        finishProcess(simulator, 0);
        return false;
    }
    const ProcessResult run = finishProcess(simulator, 120);
    timing.wall = std::chrono::duration<double>(Clock::now() - start).count();
    timing.run = reportedRunSeconds(run.out);
    if (run.exitStatus != 0 || timing.run <= 0) {
        std::fprintf(stderr, "run failed (status %d): %s%s\n", run.exitStatus, run.out.c_str(), run.err.c_str());
        return false;
    }
    return true;
}

// Interleaved pairs of plain runs and runs with an idle controller; the
// order within a pair alternates so that drifting load hits both alike.
bool compareIdleChannel(const std::string& directory, const std::string& init, bool withResultFile, int pairs) {
    std::vector<std::string> args = {"-f", init, "-v", "1"};
    if (withResultFile) args.insert(args.end(), {"-r", directory + "/idle.mat"});
    std::vector<double> plainWall, channelWall, plainRun, channelRun, wallRatios, runRatios;
    for (int pair = 0; pair < pairs; ++pair) {
        Timing plain, channel;
        const bool plainFirst = pair % 2 == 0;
        if (plainFirst && !timedRun(directory, args, false, plain)) return false;
        if (!timedRun(directory, args, true, channel)) return false;
        if (!plainFirst && !timedRun(directory, args, false, plain)) return false;
        plainWall.push_back(plain.wall);
        channelWall.push_back(channel.wall);
        plainRun.push_back(plain.run);
        channelRun.push_back(channel.run);
        wallRatios.push_back(channel.wall / plain.wall);
        runRatios.push_back(channel.run / plain.run);
    }
    std::printf("idle channel, 1,000,000 rows %s a result file, %d pairs:\n", withResultFile ? "with" : "without",
                pairs);
    std::printf("  wall  without -c %.3f s, with -c %.3f s: ratio of medians %.3f, median ratio %.3f\n",
                median(plainWall), median(channelWall), median(channelWall) / median(plainWall), median(wallRatios));
    std::printf("  run   without -c %.3f s, with -c %.3f s: ratio of medians %.3f, median ratio %.3f\n",
                median(plainRun), median(channelRun), median(channelRun) / median(plainRun), median(runRatios));
    return true;
}

bool measureRoundTrips(const std::string& directory, int roundTrips) {
    const std::string init = writeExampleInitFile(directory, "round_trip_init.sim",
                                                  {{"end", kRoundTripEnd}, {"outputSteps", kRoundTripOutputSteps}}, {});
    const std::string pipeId = uniquePipeId("bench");
    StartedProcess simulator = startProcess(builtExecutable("simulator_a"), {"-f", init, "-c", pipeId}, directory);
    PipeClient client(pipeId);
    if (!client.connect(PipeClient::Order::CommandFirst)) {
        std::fprintf(stderr, "the simulator did not open the channel\n");
        finishProcess(simulator, 0);
        return false;
    }
    auto timeRoundTrip = [&client](double& modelTime) {
        client.send({"time();"});
        const std::optional<std::string> reply = client.reply();
        if (!reply) return false;
        modelTime = std::atof(reply->c_str());
        return true;
    };

    double firstTime = 0, lastTime = 0;
    for (int i = 0; i < kWarmUpRoundTrips; ++i)
        if (!timeRoundTrip(firstTime)) return false;
    std::vector<double> backToBack;
    backToBack.reserve(static_cast<size_t>(roundTrips));
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < roundTrips; ++i) {
        const Clock::time_point sent = Clock::now();
        if (!timeRoundTrip(lastTime)) {
            std::fprintf(stderr, "no reply to round trip %d\n", i);
            return false;
        }
        backToBack.push_back(microseconds(Clock::now() - sent));
    }
    const double wall = microseconds(Clock::now() - begin);

    std::mt19937 random(1);
    std::uniform_int_distribution<int> spacing(kShortestSpacingUs, kLongestSpacingUs);
    std::vector<double> spaced;
    for (int i = 0; i < kSpacedRoundTrips; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(spacing(random)));
        const Clock::time_point sent = Clock::now();
        double modelTime = 0;
        if (!timeRoundTrip(modelTime)) {
            std::fprintf(stderr, "no reply to spaced round trip %d\n", i);
            return false;
        }
        spaced.push_back(microseconds(Clock::now() - sent));
    }
    client.send({"terminate();"});
    client.reply();
    const ProcessResult run = finishProcess(simulator, 60);

    const double rows = (lastTime - firstTime) / kStepSize;
    std::printf("time(); round trip, %d back to back: median %.1f us, 99th percentile %.1f us, max %.1f us\n",
                roundTrips, median(backToBack), percentile(backToBack, 0.99), percentile(backToBack, 1.0));
    std::printf("time(); round trip, %d spaced %d-%d us apart: median %.1f us, 99th percentile %.1f us, max %.1f us\n",
                kSpacedRoundTrips, kShortestSpacingUs, kLongestSpacingUs, median(spaced), percentile(spaced, 0.99),
                percentile(spaced, 1.0));
    std::printf("row period during the back-to-back round trips: %.2f us (%.0f rows in %.0f ms); exit status %d\n",
                rows > 0 ? wall / rows : 0.0, rows, wall / 1000.0, run.exitStatus);
    return run.exitStatus == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::atoi(argv[1]) : kDefaultPairs;
    const int roundTrips = argc > 2 ? std::atoi(argv[2]) : kDefaultRoundTrips;
    if (pairs <= 0 || roundTrips <= 0) {
        std::fprintf(stderr, "usage: %s [pairs] [round trips]\n", argv[0]);
        return 2;
    }
    const std::string directory = makeTemporaryDirectory();
    const std::string init =
        writeExampleInitFile(directory, "idle_init.sim", {{"end", kIdleEnd}, {"outputSteps", kIdleOutputSteps}}, {});
    const bool measured = compareIdleChannel(directory, init, false, pairs) &&
                          compareIdleChannel(directory, init, true, pairs) && measureRoundTrips(directory, roundTrips);
    std::system(("rm -rf " + directory).c_str());
    return measured ? 0 : 1;
}
