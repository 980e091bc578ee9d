#include "tests/support/kill_sweep.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace testing_support {

SweepCounts kill_sweep(long took_us, int spread, int dense, const std::function<Left(long us)>& kill_at) {
    SweepCounts seen;
    // The latest moment that left the old state and the earliest that left
    // the new one: the switch lies between them.
    long last_old = 0, first_new = LONG_MAX;
    auto kill = [&](long us) {
        if (testing::Test::HasFatalFailure()) return false;
        SCOPED_TRACE("killed after " + std::to_string(us) + " us");
        switch (kill_at(us)) {
        case Left::old_state:
            ++seen.old_state;
            if (us < first_new) last_old = std::max(last_old, us);
            break;
        case Left::new_state:
            ++seen.new_state;
            first_new = std::min(first_new, us);
            break;
        case Left::fault:
            return false;
        }
        return !testing::Test::HasFatalFailure();
    };
    took_us = std::max(took_us, 1L);
    bool going = true;
    for (int i = 0; going && i < spread; ++i)
        going = kill(1 + took_us * 5 / 4 * i / std::max(spread - 1, 1));
    // Runs slower than the timed one: the moments double until a run
    // outlives its kill or gets past the switch.
    long late = took_us * 2;
    for (int n = 0; going && seen.new_state == 0 && n < 16; ++n, late *= 2) going = kill(late);
    // Runs faster than the timed one, or a test process that was not given
    // the processor between the start and the kill: killed at once, a run
    // has done nothing yet.
    for (int n = 0; going && seen.old_state == 0 && n < 16; ++n) going = kill(1);
    if (!going) return seen;  // the failure is reported
    EXPECT_GT(seen.old_state, 0) << "no kill left the old state";
    EXPECT_GT(seen.new_state, 0) << "no kill left the new state";
    if (seen.old_state > 0 && seen.new_state > 0) {
        const long from = std::max(1L, last_old - 500), to = first_new + 200;
        for (int i = 0; going && i < dense; ++i) going = kill(from + (to - from) * i / dense);
    }
    testing::Test::RecordProperty("kills_left_old", seen.old_state);
    testing::Test::RecordProperty("kills_left_new", seen.new_state);
    return seen;
}

}  // namespace testing_support
