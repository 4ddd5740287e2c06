// The sequence-locked snapshot and its wake-up hand-shake.
#include "server/published_snapshot.h"

#include <cstring>
#include <thread>

#include "platform/process_barrier.h"

namespace {

std::atomic<double>* storeGroup(const double* source, int count, std::atomic<double>* target) {
    for (int i = 0; i < count; ++i) target[i].store(source[i], std::memory_order_release);
    return target + count;
}

// Parameters and inputs seldom change: comparing them with what was
// stored costs less than storing them one atomic at a time.
std::atomic<double>* storeChangedGroup(const double* source, int count, std::atomic<double>* target,
                                       std::vector<double>& stored, bool storedBefore) {
    if (count > 0 && (!storedBefore || std::memcmp(source, stored.data(), sizeof(double) * count) != 0)) {
        storeGroup(source, count, target);
        std::memcpy(stored.data(), source, sizeof(double) * count);
    }
    return target + count;
}

}  // namespace

PublishedSnapshot::PublishedSnapshot(bool useProcessBarrier) : processBarrier(useProcessBarrier) {}

void PublishedSnapshot::beginWrite() {
    sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void PublishedSnapshot::endWrite() {
    sequence.store(sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool PublishedSnapshot::publish(const sim_DATA* model, const Figures& figures) {
    const bool storedBefore = values != nullptr;
    if (!storedBefore) {
        shape.updateFrom(model);
        values = std::make_unique<std::atomic<double>[]>(static_cast<size_t>(shape.size()));
        publishedParameters.resize(static_cast<size_t>(shape.nParameters()));
        publishedInputs.resize(static_cast<size_t>(shape.nInputVars()));
    }
    beginWrite();
    // Each release store keeps the odd sequence before it.
    std::atomic<double>* next = values.get();
    next->store(model->time, std::memory_order_release);
    next = storeGroup(model->states, shape.nStates(), next + 1);
    next = storeGroup(model->statesDerivatives, shape.nStates(), next);
    next = storeGroup(model->algebraics, shape.nAlgebraic(), next);
    next = storeChangedGroup(model->parameters, shape.nParameters(), next, publishedParameters, storedBefore);
    next = storeChangedGroup(model->inputVars, shape.nInputVars(), next, publishedInputs, storedBefore);
    storeGroup(model->outputVars, shape.nOutputVars(), next);
    functionEvaluations.store(figures.functionEvaluations, std::memory_order_release);
    events.store(figures.events, std::memory_order_release);
    inputWindowMs.store(figures.inputWindowMs, std::memory_order_release);
    endWrite();
    return takeArmedReader();
}

long PublishedSnapshot::read(DynamicSimData* target) const {
    for (;;) {
        const long begin = sequence.load(std::memory_order_acquire);
        if (begin == 0) return 0;
        if (begin % 2 != 0) {
            std::this_thread::yield();
            continue;
        }
        if (target->size() == 0) target->updateFrom(&shape);
        double* out = target->data();
        for (int i = 0; i < shape.size(); ++i) out[i] = values[i].load(std::memory_order_acquire);
        // An acquire load that met a later write keeps this load after it.
        if (sequence.load(std::memory_order_relaxed) == begin) return begin / 2;
    }
}

PublishedSnapshot::Figures PublishedSnapshot::figures() const {
    for (;;) {
        const long begin = sequence.load(std::memory_order_acquire);
        if (begin % 2 != 0) {
            std::this_thread::yield();
            continue;
        }
        Figures read;
        read.functionEvaluations = functionEvaluations.load(std::memory_order_acquire);
        read.events = events.load(std::memory_order_acquire);
        read.inputWindowMs = inputWindowMs.load(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) == begin) return read;
    }
}

double PublishedSnapshot::time() const {
    if (publications() == 0) return 0.0;
    return values[0].load(std::memory_order_acquire);
}

bool PublishedSnapshot::takeArmedReader() {
    if (!processBarrier) {
        KvMutexLocker lock(armLock);
        return readerArmed.exchange(false, std::memory_order_relaxed);
    }
    // The reader's process barrier lies either before this load, which then
    // sees its flag, or after the sequence store, which it then sees.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return readerArmed.load(std::memory_order_relaxed) && readerArmed.exchange(false, std::memory_order_relaxed);
}

bool PublishedSnapshot::publishedAfterOrArm(long copied) {
    if (!processBarrier) {
        KvMutexLocker lock(armLock);
        if (publications() != copied) return true;
        readerArmed.store(true, std::memory_order_relaxed);
        return false;
    }
    readerArmed.store(true, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    platform::processBarrier();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (publications() == copied) return false;
    readerArmed.store(false, std::memory_order_relaxed);
    return true;
}
