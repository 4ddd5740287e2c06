// The sequence-locked snapshot: the flat copy of the record, copies taken
// while the solver publishes are never torn, and a reader that armed a
// wake-up is woken by the next publication, with the process barrier and
// with the lock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process_barrier.h"
#include "server/published_snapshot.h"
#include "tests/server/served_server.h"

namespace {

class PublishedSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        served_server::describeModel();
        run = std::make_unique<scripted_unit::ScriptedRun>();
        // A borrowed pointer into the run, to be used no longer than the run lives.
        model = run->data;
    }
    // Every value of a publication derives from its number k.
    void fill(long k) {
        model->time = static_cast<double>(k);
        for (long i = 0; i < model->nStates; ++i) model->states[i] = model->statesDerivatives[i] = k;
        model->algebraics[0] = k;
        // parameters change on every fourth publication only
        for (long i = 0; i < model->nParameters; ++i) model->parameters[i] = k - k % 4;
        for (long i = 0; i < model->nInputVars; ++i) model->inputVars[i] = -k;
        model->outputVars[0] = k;
    }
    std::unique_ptr<scripted_unit::ScriptedRun> run;
    sim_DATA* model = nullptr;
};

TEST_F(PublishedSnapshotTest, CopiesTheRecordInFlatOrderWithItsFigures) {
    PublishedSnapshot snapshot(false);
    DynamicSimData copy;
    // With nothing published, read returns 0 and does not touch the copy, so a caller has to check
    // the result before using the values.
    EXPECT_EQ(snapshot.read(&copy), 0);
    EXPECT_EQ(copy.size(), 0) << "nothing published: the copy is left alone";
    EXPECT_EQ(snapshot.time(), 0.0);

    fill(5);
    // The result tells whether an armed reader has to be woken. No reader armed a wake-up here, so
    // it is false.
    EXPECT_FALSE(snapshot.publish(model, {12, 3, 50}));
    // Both fills give the parameters 4 (5 - 1 and 6 - 2). The 7.5 written next is thus the one
    // parameter that differs between the two publications, and it must still reach the copy.
    fill(6);
    model->parameters[1] = 7.5;
    snapshot.publish(model, {13, 4, 50});
    EXPECT_EQ(snapshot.publications(), 2);
    EXPECT_EQ(snapshot.read(&copy), 2);
    // Indices 0 to 5 hold the time, two states, two derivatives and the algebraic; 6 and 7 the
    // parameters, 8 and 9 the inputs, 10 the output.
    const double expected[] = {6, 6, 6, 6, 6, 6, 4, 7.5, -6, -6, 6};
    ASSERT_EQ(copy.size(), 11);
    for (int i = 0; i < copy.size(); ++i) EXPECT_EQ(copy.data()[i], expected[i]) << "flat index " << i;
    EXPECT_EQ(snapshot.time(), 6.0);
    EXPECT_EQ(snapshot.figures().functionEvaluations, 13);
    EXPECT_EQ(snapshot.figures().events, 4);
    EXPECT_EQ(snapshot.figures().inputWindowMs, 50);
}

TEST_F(PublishedSnapshotTest, CopiesDuringPublicationsAreNeverTorn) {
    constexpr long kPublications = 200000;
    PublishedSnapshot snapshot(false);
    // One publication is made before the threads start, so the readers find values to look at from
    // their first read. It also ties the count to the values: publication k carries the number k,
    // which the readers rely on.
    fill(1);
    snapshot.publish(model, {});
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (long k = 2; k <= kPublications; ++k) {
            fill(k);
            // Both figures get the same k, so a pair mixed from two publications shows as unequal.
            snapshot.publish(model, {k, k, 0});
        }
        writing = false;
    });
    // Runs on two threads at once. Each call has its own copy, last number and fault text; the
    // snapshot and the flag are what they share.
    auto readUntilTheEnd = [&](std::string& fault) {
        DynamicSimData copy;
        long last = 0;
        while (writing && fault.empty()) {
            const long copied = snapshot.read(&copy);
            const double* v = copy.data();
            const double k = v[0];
            // A copy numbered 6 must hold 6 at indices 0 to 5, 4 at both parameters, -6 at both
            // inputs and 6 at the output. The number may repeat, as the reader can outpace the
            // writer, but must not go back.
            const bool consistent = copied >= last && k == static_cast<double>(copied) && v[1] == k &&
                                    v[2] == k && v[3] == k && v[4] == k && v[5] == k &&
                                    v[6] == k - static_cast<long>(k) % 4 && v[7] == v[6] && v[8] == -k &&
                                    v[9] == -k && v[10] == k;
            if (!consistent) fault = "a torn copy of publication " + std::to_string(copied);
            // The figures are read apart from the copy and may belong to a later publication, so
            // they are compared with each other and not with k.
            const PublishedSnapshot::Figures figures = snapshot.figures();
            if (figures.functionEvaluations != figures.events) fault = "torn figures";
            last = copied;
        }
    };
    std::string firstFault, secondFault;
    // std::thread copies its arguments; std::ref makes the fault text written there the one
    // checked after the join.
    std::thread secondReader(readUntilTheEnd, std::ref(secondFault));
    readUntilTheEnd(firstFault);
    writer.join();
    secondReader.join();
    EXPECT_EQ(firstFault, "");
    EXPECT_EQ(secondFault, "");
}

// A wake-up signal with a bound on its wait, as the streamer's poll loop.
class Wakeup {
public:
    void trigger() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            signalled = true;
        }
        changed.notify_one();
    }
    // False when no signal came within the bound.
    bool waitFor(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(mutex);
        // The flag remembers a trigger that came before the wait, which then returns at once, and
        // the predicate keeps a spurious wake-up from counting as a signal.
        const bool came = changed.wait_for(lock, bound, [this] { return signalled; });
        // Clearing the flag under the same lock uses up the signal. Several triggers before one
        // wait count as one.
        signalled = false;
        return came;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

class WakeHandShake : public PublishedSnapshotTest, public ::testing::WithParamInterface<bool> {};

// Each publication waits until the reader copied the one before, so the
// reader arms a wake-up just as the next publication comes, round after
// round: a lost wake-up leaves the reader asleep until the bound.
TEST_P(WakeHandShake, AnArmedReaderIsWokenByTheNextPublication) {
    const bool useProcessBarrier = GetParam();
    // The barrier has to be enabled before a snapshot that relies on it is built; the lock variant
    // does not ask for it.
    if (useProcessBarrier && !platform::enableProcessBarrier()) GTEST_SKIP() << "the system has no membarrier";
    constexpr long kRounds = 20000;
    constexpr auto kBound = std::chrono::seconds(10);
    PublishedSnapshot snapshot(useProcessBarrier);
    Wakeup readerWakeup;
    std::mutex ackMutex;
    std::condition_variable acked;
    long copiedByReader = 0;
    bool writerGaveUp = false;
    fill(0);
    std::thread writer([&] {
        for (long k = 1; k <= kRounds; ++k) {
            fill(k);
            if (snapshot.publish(model, {})) readerWakeup.trigger();
            std::unique_lock<std::mutex> lock(ackMutex);
            // If the reader stops, this wait runs out and the thread ends, so the join below
            // returns even after a lost wake-up.
            if (!acked.wait_for(lock, kBound, [&] { return copiedByReader >= k; })) {
                writerGaveUp = true;
                return;
            }
        }
    });
    DynamicSimData copy;
    long copied = 0;
    long lostAt = 0;
    while (copied < kRounds) {
        // True when a publication newer than the copied one exists; otherwise a wake-up is armed.
        // After being woken the loop asks again instead of reading straight away.
        if (!snapshot.publishedAfterOrArm(copied)) {
            if (!readerWakeup.waitFor(kBound)) {
                // The reader holds publication copied, so the one whose wake-up did not come is
                // the next.
                lostAt = copied + 1;
                break;
            }
            continue;
        }
        copied = snapshot.read(&copy);
        {
            std::lock_guard<std::mutex> lock(ackMutex);
            copiedByReader = copied;
        }
        acked.notify_one();
    }
    writer.join();
    EXPECT_EQ(lostAt, 0) << "the wake-up for publication " << lostAt << " was lost";
    EXPECT_FALSE(writerGaveUp);
    // The time of a publication is its number, so the last copy must be that of the final round.
    EXPECT_EQ(copy.time(), static_cast<double>(kRounds));
}

// Bool() runs the test with false and with true, and the names below tell the two runs apart in
// the output.
INSTANTIATE_TEST_SUITE_P(BarrierAndLock, WakeHandShake, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithTheProcessBarrier" : "WithTheLock";
                         });

}  // namespace
