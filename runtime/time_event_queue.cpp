// The time-event queue: a binary min-heap of model times.
#include "runtime/time_event_queue.h"

#include <cfloat>
#include <functional>
#include <iomanip>
#include <ostream>
#include <queue>
#include <vector>

#include "runtime/relations.h"
#include "runtime/run_globals.h"
#include "runtime/simulation_debug.h"

namespace {

using MinHeap = std::priority_queue<double, std::vector<double>, std::greater<double>>;

// One heap for the process; the planner reads its top on every step.
MinHeap timeEvents;

MinHeap& queue() { return timeEvents; }

}  // namespace

int TimeEventQueueEmpty() { return queue().empty() ? 1 : 0; }

double TimeEventQueueTop() { return queue().empty() ? DBL_MAX : queue().top(); }

void TimeEventQueuePop() {
    MinHeap& heap = queue();
    if (heap.empty()) return;
    // Copied before the pop, because the following tops are compared with it after the element
    // itself has left the heap.
    const double removed = heap.top();
    heap.pop();
    while (!heap.empty() && Equal(removed, heap.top())) heap.pop();
}

void AddTimeEvent(double t) {
    const double now = globalData->time;
    if (lessThanEqual(t, now)) return;
    MinHeap& heap = queue();
    // Only the top is compared, so an equal time deeper in the heap is stored again: at time 0
    // with 1 and 2 queued, adding 2 leaves 1, 2, 2. TimeEventQueuePop later removes both 2s in one
    // call.
    if (heap.empty() || !Equal(t, heap.top())) {
        heap.push(t);
        // The precision and fixed notation deliberately stay on the stream.
        SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << std::setprecision(20) << std::fixed << "Adding Time Event:" << t
                                           << " at current time " << now << " (queue length:" << heap.size() << ")"
                                           << std::endl;
    }
    // Also reached when t was Equal to the top and nothing was pushed.
    if (noMessages == 0 && ((selectedDbgSubsys & SUBSYS_EVENT) != 0 || selectedDbgLevel > LOG_VERBOSE))
        printTimeEventQueue();
}

void printTimeEventQueue() {
    SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << "TimeEventQueue: " << std::endl;
    // A priority_queue cannot be iterated, so the entries are popped in ascending order, kept in a
    // vector and pushed back afterwards. The size of that vector doubles as the printed index,
    // starting at 0.
    MinHeap& heap = queue();
    std::vector<double> entries;
    entries.reserve(heap.size());
    while (!heap.empty()) {
        SIM_DEBUG(LOG_DEBUG, SUBSYS_EVENT) << entries.size() << ": " << heap.top() << std::endl;
        entries.push_back(heap.top());
        heap.pop();
    }
    for (double entry : entries) heap.push(entry);
}
