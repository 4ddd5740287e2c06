// The fixed-name outputs of -op, -i and -ci without a file name replace an
// existing file only when complete: a write that fails (a file-size limit)
// leaves the old file and the mode's failure status, and a kill at any
// moment of an -op run leaves the old or the new file, never a part.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "tests/e2e/special_mode_run.h"

namespace {

class FixedNameOutput : public SpecialModeRun {
protected:
    // Names in the directory that look like a writer's temporary file.
    std::vector<std::string> temporaryFiles() {
        std::vector<std::string> names;
        DIR* dir = opendir(directory.c_str());
        if (dir == nullptr) return names;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
        }
        closedir(dir);
        return names;
    }
    void writeFile(const std::string& name, const std::string& bytes) { std::ofstream(file(name)) << bytes; }
};

TEST_F(FixedNameOutput, AFailedWriteLeavesTheOldFileAndFails) {
    const struct {
        std::vector<std::string> flags;
        const char* output;
    } modes[] = {
        {{"-op"}, "initialValues.mat"},     {{"-op", "-t"}, "initialValues.txt"},
        {{"-i"}, "linearizedModel.mat"},    {{"-i", "-t"}, "linearizedModel.txt"},
        {{"-i", "-ci"}, "Velmo4_customInitialization.xml"},
    };
    const std::string old = "the previous complete file\n";
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.output);
        writeFile(mode.output, old);
        // Every output is longer than the limit; the init file is read.
        limits.outputBytes = 40;
        const ProcessResult failed = run(mode.flags);
        EXPECT_EQ(failed.exitStatus, kModeOutputFailed) << failed.out << failed.err;
        EXPECT_EQ(failed.err.rfind("[error]: ", 0), 0u) << failed.err;
        EXPECT_EQ(fileContent(file(mode.output)), old);
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});

        limits.outputBytes = 0;
        const ProcessResult written = run(mode.flags);
        EXPECT_EQ(written.exitStatus, 0) << written.out << written.err;
        EXPECT_NE(fileContent(file(mode.output)), old);
        EXPECT_GT(fileContent(file(mode.output)).size(), old.size());
        EXPECT_EQ(temporaryFiles(), std::vector<std::string>{});
    }
}

// SIGKILL at random moments of -op runs over a good file of other values:
// the file is always the old one or the new one, byte for byte.
TEST_F(FixedNameOutput, AKillAtAnyMomentLeavesTheOldOrTheNewFile) {
    ASSERT_EQ(run({"-op"}, {{"Fi.y_start", "7"}}).exitStatus, 0);
    const std::string old = fileContent(file("initialValues.mat"));
    const std::map<std::string, std::string> values = {{"Fi.y_start", "0.25"}};
    const std::string init = writeExampleInitFile(unit, directory, "Velmo4_init.sim", {}, values);
    const std::vector<std::string> args = {"-f", init, "-op"};

    // The length of a whole run sets the range of the kill moments.
    const auto started = std::chrono::steady_clock::now();
    ProcessResult whole = runProcess(builtExecutable(unit.executable), args, directory);
    const auto runLength = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(whole.exitStatus, 0) << whole.err;
    const std::string fresh = fileContent(file("initialValues.mat"));
    ASSERT_NE(fresh, old);

    std::mt19937 random(29);
    std::uniform_int_distribution<long> moment(
        0, std::chrono::duration_cast<std::chrono::microseconds>(runLength).count());
    // A sanitizer build starts each run in about 0.4 s, not a few ms: fewer
    // trials there keep the test within its time and still land on both sides.
    const int kTrials = kShadowMemory ? 80 : 400;
    int keptOld = 0, replaced = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        writeFile("initialValues.mat", old);
        StartedProcess process = startProcess(builtExecutable(unit.executable), args, directory);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(process.pid, SIGKILL);
        finishProcess(process);
        const std::string now = fileContent(file("initialValues.mat"));
        ASSERT_TRUE(now == old || now == fresh) << "trial " << trial << ": " << now.size() << " bytes";
        (now == old ? keptOld : replaced) += 1;
    }
    // Kills landed before and after the replacement.
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(replaced, 0);
}

}  // namespace
