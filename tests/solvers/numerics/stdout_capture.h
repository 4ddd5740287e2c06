// Runs a piece of code in a forked child with its standard output
// redirected to a pipe, and hands back what it printed. The minimizers
// print through libf2c, which buffers unit 6 on its own, so the capture
// is taken at the file-descriptor level and libf2c is flushed in the child.
#pragma once

#include <sys/mman.h>

#include <functional>
#include <new>
#include <string>

struct ChildRun {
    std::string output;  // everything written to standard output
    int exitStatus = -1; // body's result, or 128 + signal number
};

// body runs in the child; its result becomes the exit status. The child is
// killed after timeoutSeconds.
ChildRun runInChildCapturingStdout(const std::function<int()>& body, unsigned timeoutSeconds = 120);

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
