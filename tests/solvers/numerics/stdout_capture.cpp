// Fork, pipe and libf2c flush for runInChildCapturingStdout.
#include "stdout_capture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern "C" void f_exit(void);  // libf2c: flushes and closes its units

ChildRun runInChildCapturingStdout(const std::function<int()>& body, unsigned timeoutSeconds) {
    ChildRun run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    std::fflush(stdout);  // nothing of the parent's may be written twice
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return run;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        alarm(timeoutSeconds);
        const int status = body();
        f_exit();
        std::fflush(stdout);
        _exit(status);
    }
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<size_t>(count));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.exitStatus = 128 + WTERMSIG(status);
    return run;
}
