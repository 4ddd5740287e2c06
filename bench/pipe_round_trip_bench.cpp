// Round trip of "time();" over the named-pipe channel while simulator_a
// runs model unit A with a small output interval and no result file:
// median and 99th percentile, next to the mean row period (a message waits
// for the next row by design). Usage: pipe_round_trip_bench [round trips]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/pipe_client.h"
#include "tests/fixtures/run_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRoundTrips = 20000;
// Not timed; the model time in the last warm-up reply becomes the base for counting rows.
constexpr int kWarmUpRoundTrips = 200;
// Has to equal kStop / kOutputSteps, 1000000 / 1000000000, because the row count is derived from
// it.
constexpr double kStepSize = 0.001;
// Far more rows than the measurement takes; the run is stopped at the end.
const char* const kStop = "1000000";
const char* const kOutputSteps = "1000000000";

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Nearest rank in a sorted, non-empty vector; adding 0.5 rounds the index. For 20000 samples the
// median is at 9999.5 + 0.5 = 10000 and the 99th percentile at 19799.
double percentile(const std::vector<double>& sorted, double fraction) {
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[index];
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number becomes 0 and ends in the usage message.
    const int roundTrips = argc > 1 ? std::atoi(argv[1]) : kDefaultRoundTrips;
    if (roundTrips <= 0) {
        std::fprintf(stderr, "usage: %s [round trips]\n", argv[0]);
        return 2;
    }
    const std::string directory = makeTemporaryDirectory();
    const std::string init =
        writeExampleInitFile(directory, "Velmo4_init.sim", {{"end", kStop}, {"outputSteps", kOutputSteps}}, {});
    const std::string pipeId = uniquePipeId("bench");
    StartedProcess simulator = startProcess(builtExecutable("simulator_a"), {"-f", init, "-c", pipeId}, directory);

    PipeClient client(pipeId);
    if (!client.connect(PipeClient::Order::CommandFirst)) {
        std::fprintf(stderr, "the simulator did not open the channel\n");
        finishProcess(simulator, 0);
        return 1;
    }
    // Sends one request and waits for its reply, so requests never overlap. The reply is read as
    // the model time; without a reply modelTime keeps its value.
    auto timeRoundTrip = [&client](double& modelTime) {
        client.send({"time();"});
        const std::optional<std::string> reply = client.reply();
        if (!reply) return false;
        modelTime = std::atof(reply->c_str());
        return true;
    };

    double firstTime = 0, lastTime = 0;
    for (int i = 0; i < kWarmUpRoundTrips; ++i)
        if (!timeRoundTrip(firstTime)) return 1;
    std::vector<double> samples;
    // Reserved up front so that no reallocation falls into the measured period.
    samples.reserve(static_cast<size_t>(roundTrips));
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < roundTrips; ++i) {
        const Clock::time_point sent = Clock::now();
        if (!timeRoundTrip(lastTime)) {
            std::fprintf(stderr, "no reply to round trip %d\n", i);
            return 1;
        }
        samples.push_back(microseconds(Clock::now() - sent));
    }
    // Taken before the termination request, so that shutting down does not count towards the row
    // period.
    const double wall = microseconds(Clock::now() - begin);
    // The run would otherwise go on towards its distant stop time. The reply is taken before
    // waiting for the process to end.
    client.send({"terminate();"});
    client.reply();
    const ProcessResult run = finishProcess(simulator, 60);
    std::system(("rm -rf " + directory).c_str());

    std::sort(samples.begin(), samples.end());
    // Rows are inferred from the advance of model time: 2.0 time units mean 2000 rows. If time has
    // not advanced, the period is printed as 0 instead of dividing by zero.
    const double rows = (lastTime - firstTime) / kStepSize;
    std::printf("time(); round trip over %d requests: median %.1f us, 99th percentile %.1f us, max %.1f us\n",
                roundTrips, percentile(samples, 0.5), percentile(samples, 0.99), samples.back());
    std::printf("row period during the measurement: %.2f us (%.0f rows in %.0f ms); simulator exit status %d\n",
                rows > 0 ? wall / rows : 0.0, rows, wall / 1000.0, run.exitStatus);
    return run.exitStatus == 0 ? 0 : 1;
}
