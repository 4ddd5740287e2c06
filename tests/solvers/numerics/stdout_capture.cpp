// Standard-output capture through a temporary file and dup2.
#include "tests/solvers/numerics/stdout_capture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Swaps file descriptor 1 for a temporary file while a body runs, then reads the file back.
// captureStdout does this in the calling process and restores the descriptor afterwards;
// runInChild does it in a forked child, so the parent's own descriptor stays as it is and a crash
// or timeout in the body becomes an exit code. Text in the stdio buffer is flushed on both sides
// of the switch, or it would land in the wrong place.
extern "C" void f_exit(void);  // libf2c: flushes and closes its units

namespace {
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TemporaryFile {
    TemporaryFile() {
        char name[] = "/tmp/numerics_stdout_XXXXXX";
        fd = mkstemp(name);
        if (fd < 0) throw std::runtime_error("cannot create a temporary file");
        path = name;
    }
    ~TemporaryFile() {
        close(fd);
        unlink(path.c_str());
    }
    int fd;
    std::string path;
};
}  // namespace

std::string captureStdout(const std::function<void()>& body) {
    TemporaryFile file;
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file.fd, STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return readAll(file.path);
}

ChildRun runInChild(const std::function<void()>& body, unsigned timeoutSeconds) {
    TemporaryFile file;
    std::fflush(stdout);  // nothing of the parent's may be written twice
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(file.fd, STDOUT_FILENO);
        alarm(timeoutSeconds);
        body();
        f_exit();
        std::fflush(stdout);
        // _exit skips the exit handlers inherited from the parent, so the flushes above have to
        // come first.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ChildRun run;
    run.exited = WIFEXITED(status);
    if (run.exited) run.exitCode = WEXITSTATUS(status);
    // A timeout ends the child with SIGALRM, number 14, and so gives 142.
    if (WIFSIGNALED(status)) run.exitCode = 128 + WTERMSIG(status);
    run.out = readAll(file.path);
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}
