// The look schedule of the message channel: a countdown of rows between
// readings of the clock, and the time of the next look.
#include "server/message_look_schedule.h"

#include <algorithm>

namespace {

constexpr uint64_t kClockReadingMicroseconds = 50;
// Bounds how late a look can be when rows suddenly grow slow.
constexpr uint32_t kMostRowsBetweenReadings = 1024;

}  // namespace

void MessageLookSchedule::noteServedMessage() {
    conversationEnd = clock() + kLookIntervalMicroseconds;
    rowsUntilReading = 1;
}

void MessageLookSchedule::reset() { *this = MessageLookSchedule(clock); }

bool MessageLookSchedule::readClock() {
    const uint64_t now = clock();
    const uint64_t sinceReading = now - lastReading;
    lastReading = now;
    if (now < conversationEnd) {
        rowsUntilReading = 1;
        return true;
    }
    // As many rows as took the reading interval last time, growing at most
    // twofold at a time.
    const uint64_t grown = std::min<uint64_t>(2 * uint64_t{rowsBetweenReadings}, kMostRowsBetweenReadings);
    const uint64_t fitting =
        sinceReading == 0 ? grown : uint64_t{rowsBetweenReadings} * kClockReadingMicroseconds / sinceReading;
    rowsBetweenReadings = static_cast<uint32_t>(std::clamp<uint64_t>(fitting, 1, grown));
    rowsUntilReading = rowsBetweenReadings;
    if (now < nextLook) return false;
    nextLook = now + kLookIntervalMicroseconds;
    return true;
}
