// Captures what the numerical routines print on standard output through
// libf2c (unit 6 writes into the C stdout stream, buffered by libf2c),
// at the file-descriptor level: in this process, or in a forked child for
// routines that end the process or whose results must not leak state.
#pragma once

#include <sys/mman.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

// Runs body with standard output sent to a file; returns what was written.
std::string captureStdout(const std::function<void()>& body);

struct ChildRun {
    bool exited = false;  // ended by exit, not by a signal
    int exitCode = -1;    // the exit code, or 128 + the signal number
    std::string out;
};

// Runs body in a forked child whose standard output is captured; libf2c's
// units are flushed and the child exits with status 0 unless body ends it
// first. The child is killed after timeoutSeconds.
ChildRun runInChild(const std::function<void()>& body, unsigned timeoutSeconds = 120);

// The text split into lines (without their line ends).
std::vector<std::string> linesOf(const std::string& text);

// A value in memory shared with such a child, so that the child can hand
// results back. T must be trivially copyable.
template <typename T>
class SharedWithChild {
public:
    SharedWithChild() {
        void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        value_ = new (memory) T();
    }
    ~SharedWithChild() { munmap(value_, sizeof(T)); }
    SharedWithChild(const SharedWithChild&) = delete;
    SharedWithChild& operator=(const SharedWithChild&) = delete;

    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

private:
    T* value_;
};
