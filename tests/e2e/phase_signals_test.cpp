// The built simulators signalled in the middle of a phase that writes no
// result rows (a custom-initialization fit with -op and -i, both
// steady-state searches, the minimizers of the initialization, the
// linearization): the phase ends at its next function evaluation, the old
// outputs stay as they were and the status tells the stop. A stop signal
// that the process inherited as ignored (nohup, a parent that ignores it)
// keeps a run going to its end.
#include <gtest/gtest.h>

#include <dirent.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/files/raw_mat_records.h"
#include "tests/fixtures/example_init_file.h"
#include "tests/fixtures/file_content.h"
#include "tests/fixtures/result_file_reader.h"
#include "tests/fixtures/run_process.h"

namespace {

// Backstops only: an undisturbed phase lasts far longer (a fit of seconds
// to minutes) or for ever (the stalling unit).
constexpr int kSignTimeoutSeconds = 60;
constexpr int kEndTimeoutSeconds = 60;

const char kOldOutput[] = "the output of an earlier run";
const char* const kFixedNameOutputs[] = {"initialValues.mat", "linearizedModel.mat"};
const std::vector<std::string> kSixMatrices = {"Aclass", "name", "description", "dataInfo", "data_1", "data_2"};

std::string variable(const std::string& name, const char* kind, int index, double value) {
    return "    <variable name=\"" + name + "\" value=\"" + std::to_string(value) + "\" type=\"Real\" kind=\"" + kind +
           "\" direction=\"BIDIR\" unit=\"\" description=\"\" index=\"" + std::to_string(index) +
           "\" equationBound=\"\"/>\n";
}

// The init file of the test unit "Stalling" (tests/fixtures/stalling_unit),
// its evaluations away from the start point stalling until a signal comes.
std::string writeStallingInitFile(const std::string& directory, const std::string& method, double inconsistency) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<simulation version=\"1.0\" name=\"Stalling\" "
                       "start=\"0\" end=\"0.1\" stepSize=\"0.01\" outputSteps=\"10\" tolerance=\"1e-6\" method=\"" +
                       method + "\" filePath=\".\" resultFilePath=\"Stalling_res.mat\">\n"
                                "  <model name=\"Stalling\" description=\"\" numOfVariables=\"9\">\n";
    for (int i = 0; i < 3; ++i) text += variable("x" + std::to_string(i + 1), "STATE", i, 1.0);
    for (int i = 0; i < 3; ++i) text += variable("der(x" + std::to_string(i + 1) + ")", "DERIVATIVE", i, 0.0);
    text += variable("sum", "VARIABLE", 0, 0.0) + variable("stall", "PARAM", 0, 1.0) +
            variable("inconsistency", "PARAM", 1, inconsistency) + "  </model>\n</simulation>\n";
    const std::string path = directory + "/Stalling_init.sim";
    std::ofstream(path) << text;
    return path;
}

// A custom initialization file for model unit A: one target derivative and
// 600 free entries, a fit of about 15 s.
std::string writeLongFit(const std::string& directory) {
    const std::string path = directory + "/fit.xml";
    std::ofstream out(path);
    out << "<data size=\"601\">\n<elem variable=\"Fi.der(y)\" value=\"3\" fixed=\"true\"/>\n";
    for (int i = 0; i < 600; ++i) out << "<elem variable=\"Omega.y\" value=\"0\" fixed=\"false\"/>\n";
    out << "</data>\n";
    return path;
}

std::set<std::string> filesIn(const std::string& directory) {
    std::set<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::vector<std::string> matrixNames(const std::string& path) {
    std::vector<std::string> names;
    for (const raw_mat::Record& record : raw_mat::readRecords(path)) names.push_back(record.name);
    return names;
}

struct Phase {
    const char* name;
    bool onModelA;           // else the stalling unit, with method and inconsistency
    const char* method;
    double inconsistency;
    std::vector<std::string> flags;
    const char* sign;        // standard output once the phase runs
    int statusAfterCtrlC;
    bool writesResultFile;   // the flags name result.mat
};

const char kStalling[] = "[\\s\\S]*Stalling until a signal comes\\.";

const Phase kPhases[] = {
    {"CustomFitOfInitialValues", true, nullptr, 0, {"-op", "-ci", "fit.xml", "-v", "4", "-ls", "LOG_INIT"},
     "Current residual = ", 1, false},
    {"CustomFitOfLinearization", true, nullptr, 0, {"-i", "-ci", "fit.xml", "-v", "4", "-ls", "LOG_INIT"},
     "Current residual = ", 1, false},
    {"HybridSearch", false, "steadystate", 0, {"-r", "result.mat", "-v", "2"}, "Starting numerical solver", 1, true},
    {"KinsolSearch", false, "kinsol", 0, {"-r", "result.mat", "-v", "2"}, "Starting numerical solver", 1, true},
    {"NewuoaOfInitialValues", false, "dassl", 2, {"-op", "-v", "2"}, "Initial residual for guessing values is", 1,
     false},
    {"NewuoaOfASimulation", false, "dassl", 2, {"-r", "result.mat", "-v", "2"},
     "Initial residual for guessing values is", 0, true},
    {"SimplexOfASteadyStateSearch", false, "steadystate", 2, {"-r", "result.mat", "-im", "simplex", "-v", "2"},
     "Initial residual for gessing values is", 1, true},
    {"Linearization", false, "dassl", 0, {"-i", "-v", "2"}, "Initialized states to :", 1, false},
};

struct StopSignal {
    const char* name;
    int signal;
};

const StopSignal kStopSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// Readable parameters in test listings and failure reports.
void PrintTo(const Phase& phase, std::ostream* out) { *out << phase.name; }
void PrintTo(const StopSignal& stop, std::ostream* out) { *out << stop.name; }

class PhaseSignal : public ::testing::TestWithParam<std::tuple<Phase, StopSignal>> {
protected:
    void SetUp() override { directory = makeTemporaryDirectory(); }
    void TearDown() override { std::system(("rm -rf '" + directory + "'").c_str()); }
    std::string directory;
};

TEST_P(PhaseSignal, EndsThePhaseAndLeavesTheOldOutputs) {
    const Phase& phase = std::get<0>(GetParam());
    const StopSignal& stop = std::get<1>(GetParam());
    for (const char* output : kFixedNameOutputs) std::ofstream(directory + "/" + output) << kOldOutput;
    std::set<std::string> expectedFiles(std::begin(kFixedNameOutputs), std::end(kFixedNameOutputs));
    std::vector<std::string> args;
    std::string program;
    if (phase.onModelA) {
        program = builtExecutable("simulator_a");
        args = {"-f", writeExampleInitFile(directory, "Velmo4_init.sim", {}, {})};
        writeLongFit(directory);
        expectedFiles.insert({"Velmo4_init.sim", "fit.xml"});
    } else {
        program = fixtureExecutable("simulator_stalling");
        args = {"-f", writeStallingInitFile(directory, phase.method, phase.inconsistency)};
        expectedFiles.insert("Stalling_init.sim");
    }
    args.insert(args.end(), phase.flags.begin(), phase.flags.end());
    if (phase.writesResultFile) expectedFiles.insert("result.mat");

    StartedProcess started = startProcess(program, args, directory);
    const std::string sign = phase.onModelA ? std::string(phase.sign) : phase.sign + std::string(kStalling);
    ASSERT_FALSE(waitForOutput(started, sign, kSignTimeoutSeconds).empty()) << processOutput(started);
    kill(started.pid, stop.signal);
    const ProcessResult run = finishProcess(started, kEndTimeoutSeconds);

    const int expectedStatus = stop.signal == SIGINT ? phase.statusAfterCtrlC : 128 + stop.signal;
    EXPECT_EQ(run.exitStatus, expectedStatus) << run.out << run.err;
    const bool reportsTheStop = phase.statusAfterCtrlC != 0;
    EXPECT_EQ(run.out.find("Simulation interrupted\nSimulation terminated at time 0\n") != std::string::npos,
              reportsTheStop)
        << run.out;
    EXPECT_EQ(run.err, "");
    for (const char* output : kFixedNameOutputs) EXPECT_EQ(fileContent(directory + "/" + output), kOldOutput);
    EXPECT_EQ(filesIn(directory), expectedFiles);
    if (phase.writesResultFile) {
        // Closed with the rows written: none of an unfinished start point
        // or search.
        EXPECT_EQ(matrixNames(directory + "/result.mat"), kSixMatrices);
        EXPECT_EQ(readResultFile(directory + "/result.mat").rows.size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, PhaseSignal,
                         ::testing::Combine(::testing::ValuesIn(kPhases), ::testing::ValuesIn(kStopSignals)),
                         [](const ::testing::TestParamInfo<PhaseSignal::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A run paced to real time (1 s) that receives a stop signal it inherited
// as ignored writes every row and ends normally.
struct InheritedIgnore {
    const char* name;
    int signal;
    bool underNohup;  // else the parent ignores it
};

void PrintTo(const InheritedIgnore& ignore, std::ostream* out) { *out << ignore.name; }

class IgnoredStopSignal : public ::testing::TestWithParam<InheritedIgnore> {};

TEST_P(IgnoredStopSignal, KeepsTheRunGoingToItsEnd) {
    const InheritedIgnore& ignore = GetParam();
    const std::string directory = makeTemporaryDirectory();
    const std::string init =
        writeExampleInitFile(directory, "Velmo4_init.sim", {{"end", "1"}, {"outputSteps", "10"}}, {});
    addOption(init, "SyncWithRealTime", {{"enable", "true"}});
    std::vector<std::string> args = {"-f", init, "-r", "result.mat", "-v", "1"};
    std::string program = builtExecutable("simulator_a");
    std::vector<int> ignored;
    if (ignore.underNohup) {
        args.insert(args.begin(), program);
        program = "/usr/bin/nohup";
    } else {
        ignored = {ignore.signal};
    }
    StartedProcess started = startProcess(program, args, directory, ProcessLimits(), ignored);
    ASSERT_FALSE(waitForOutput(started, "Initialization finished\\.", kSignTimeoutSeconds).empty())
        << processOutput(started);
    kill(started.pid, ignore.signal);
    const ProcessResult run = finishProcess(started, kEndTimeoutSeconds);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    const ResultFileContents result = readResultFile(directory + "/result.mat");
    ASSERT_FALSE(result.rows.empty());
    EXPECT_EQ(result.series("Time").back(), 1.0);
    std::system(("rm -rf '" + directory + "'").c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredStopSignal,
                         ::testing::Values(InheritedIgnore{"SIGHUPUnderNohup", SIGHUP, true},
                                           InheritedIgnore{"SIGHUP", SIGHUP, false},
                                           InheritedIgnore{"SIGTERM", SIGTERM, false},
                                           InheritedIgnore{"SIGINT", SIGINT, false}),
                         [](const ::testing::TestParamInfo<InheritedIgnore>& info) { return info.param.name; });

}  // namespace
