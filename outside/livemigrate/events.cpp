/*
 * Keeps the process's subscription as one atomic flag, set by the subscribe call and read or
 * cleared by the test helpers.
 */
#include "sarnet/events.hpp"

#include <atomic>

#include "callrecord/callrecord.hpp"

namespace sarnet {

namespace {

std::atomic<bool> g_subscribed{false};

}    // namespace

sdk::sdk_ret_t
subscribe_to_events (void)
{
    return callrecord::serve("sarnet::subscribe_to_events", "", [] {
        // exchange returns the old value while setting the new, so of several threads subscribing
        // at once exactly one gets OK.
        return g_subscribed.exchange(true) ? sdk::SDK_RET_ENTRY_EXISTS : sdk::SDK_RET_OK;
    });
}

namespace test {

bool
subscribed (void)
{
    return g_subscribed;
}

void
reset (void)
{
    g_subscribed = false;
}

}    // namespace test

}    // namespace sarnet
