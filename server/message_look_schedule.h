// When result rows look at the command pipe of the message channel: about
// once a millisecond, and at every row for a millisecond after a served
// message, so that an idle channel costs the run next to nothing while an
// application in conversation has its next message served at the next row.
// Reading the clock costs more than a fast row spends on everything else,
// so rows count down to the next reading, and the count follows the cost
// of the rows so that the clock is read about every 50 us.
#pragma once

#include <cstdint>

class MessageLookSchedule {
public:
    // Monotonic microseconds.
    using Clock = uint64_t (*)();

    // Between two looks of an idle channel: a little under a millisecond,
    // so that a message to an idle channel, found by a reading of the clock
    // at most about 50 us late, is still served within the millisecond.
    static constexpr uint64_t kLookIntervalMicroseconds = 900;

    explicit MessageLookSchedule(Clock clock) : clock(clock) {}

    // Called at every row that finds no message queued: true when this row
    // looks at the pipe.
    bool rowLooks() { return --rowsUntilReading == 0 && readClock(); }

    // A message was handed out: rows look again at once and at every row
    // for the next look interval.
    void noteServedMessage();

    // As at the start: the next row looks.
    void reset();

private:
    bool readClock();

    Clock clock;
    uint32_t rowsBetweenReadings = 1;
    uint32_t rowsUntilReading = 1;
    uint64_t lastReading = 0;
    uint64_t nextLook = 0;
    uint64_t conversationEnd = 0;
};
