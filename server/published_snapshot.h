// The model's values as the solver thread last published them, for the
// clients' threads, without a lock on the solver's side: a sequence lock.
// One thread writes at a time (the solver, or main while the solver waits
// for a start); a reader copies again while a write is under way. The
// values are atomics with release stores and acquire loads, so a copy that
// meets a later write sees the sequence moved on.
//
// A reader that found nothing new may arm a wake-up: the next publication
// then tells its writer to wake that reader. With a process-wide barrier
// the writer pays only a compiler barrier for this; without one, a small
// lock orders the two sides.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "runtime/simulation_data.h"
#include "server/dynamic_sim_data.h"
#include "server/kv_thread.h"

class PublishedSnapshot {
public:
    // Solver figures published with the values.
    struct Figures {
        long functionEvaluations = 0;
        long events = 0;
        int inputWindowMs = 0;
    };

    // With the process barrier when the system has one; false orders the
    // wake-up hand-shake with a lock.
    explicit PublishedSnapshot(bool useProcessBarrier);
    PublishedSnapshot(const PublishedSnapshot&) = delete;
    PublishedSnapshot& operator=(const PublishedSnapshot&) = delete;

    // Copies the record and the figures; the first call sizes the snapshot
    // from the record's counts, which never change afterwards, and must not
    // meet a reader. True when a reader armed a wake-up: wake it.
    bool publish(const sim_DATA* model, const Figures& figures);
    // Publications so far; 0 before the first.
    long publications() const { return sequence.load(std::memory_order_acquire) / 2; }
    // Copies the values into target, sized like the snapshot at the first
    // copy; the publication copied, 0 (target untouched) before the first.
    long read(DynamicSimData* target) const;
    Figures figures() const;
    // Element 0 of the last publication; 0.0 before the first.
    double time() const;

    // Reader: true when a publication newer than `copied` is there;
    // otherwise the next publication asks for this reader to be woken.
    bool publishedAfterOrArm(long copied);

private:
    // Starts a write: the sequence turns odd.
    void beginWrite();
    void endWrite();
    // Writer, after the sequence has moved on: whether a reader armed.
    bool takeArmedReader();

    std::atomic<long> sequence{0};  // odd while a write is under way
    std::unique_ptr<std::atomic<double>[]> values;
    std::atomic<long> functionEvaluations{0};
    std::atomic<long> events{0};
    std::atomic<int> inputWindowMs{0};
    DynamicSimData shape;
    // The writer's: the parameters and inputs as stored last.
    std::vector<double> publishedParameters;
    std::vector<double> publishedInputs;
    std::atomic<bool> readerArmed{false};
    const bool processBarrier;
    KvMutex armLock;  // without the process barrier only
};
