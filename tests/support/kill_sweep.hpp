// Kills of a run at moments spread over its whole course, for the tests of
// what a program interrupted at any moment leaves behind.  The moments come
// from the time an uninterrupted run took, and they go on until both sides
// of the switch were seen: a kill that left the old state and one that left
// the new.  A machine busier (or idler) than when the run was timed only
// makes the sweep longer.
#pragma once

#include <chrono>
#include <functional>

namespace testing_support {

// What a killed run left behind.
enum class Left {
    old_state,  // as it was before the run
    new_state,  // as an uninterrupted run leaves it
    fault,      // anything else, already reported as a failure: the sweep stops
};

struct SweepCounts {
    int old_state = 0;
    int new_state = 0;
};

// Calls kill_at(us) for each moment: a run killed us microseconds after its
// start, checked, and said what it left.  First `spread` moments from the
// start to a quarter past took_us; then, until a kill left the new state,
// later and later ones (a slower machine); until one left the old state,
// kills at once; then `dense` moments around the switch, where a fault would
// be.  Fails the test unless both states were seen; stops at the first
// fatal failure.
SweepCounts kill_sweep(long took_us, int spread, int dense, const std::function<Left(long us)>& kill_at);

// The time the body takes, in microseconds.
template <typename Body>
long microseconds_of(Body body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace testing_support
