// A memory barrier that one thread makes every running thread of the
// process pass (Linux membarrier, private expedited). A hand-shake between
// a thread that acts often and one that acts rarely lets the frequent side
// order its store and load with a compiler barrier alone, while the rare
// side calls processBarrier() between its store and load.
#pragma once

namespace platform {

// Registers the process once; false when the system has no such barrier,
// and then processBarrier() must not be relied on.
bool enableProcessBarrier();
// Returns once every thread of the process has passed a full barrier;
// only after enableProcessBarrier() has returned true.
void processBarrier();

}  // namespace platform
