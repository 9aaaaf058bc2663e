/*
 * Turns poll settings in microseconds into seconds, capped except for ports that are not polled.
 */
#include "poll_periods.hpp"

#include <algorithm>

namespace {

constexpr double USER_POLL_MAX = 0.001;
constexpr double PORT_POLL_MAX = 0.01;

double
seconds (uint32_t us)
{
    return us / 1000000.0;
}

}    // namespace

double
user_poll_period (uint32_t poll_tm)
{
    // 500 gives 0.0005, while 5000 is cut to 0.001.
    return poll_tm == 0 ? USER_POLL_MAX : std::min(seconds(poll_tm), USER_POLL_MAX);
}

double
ports_poll_period (bool poll_port, uint32_t poll_tm)
{
    if (poll_port) {
        return poll_tm == 0 ? PORT_POLL_MAX : std::min(seconds(poll_tm), PORT_POLL_MAX);
    }
    // No cap here, and 0 stays 0.
    return seconds(poll_tm);
}
