/*
 * Holds one list of listener pointers per event number and calls them back on notification. The
 * pointers are compared and handed to the callback but not dereferenced, so their owners must keep
 * them valid. One mutex guards all the lists; the capacity is fixed at construction and is checked
 * without it. Notification works on a copy of the list, outside the lock.
 */
#include "sdk/lib/eventmgr/eventmgr.hpp"

#include <algorithm>
#include <string>

#include "callrecord/callrecord.hpp"

namespace sdk::lib {

namespace {

std::string
event_args (event_id_t event)
{
    return "event=" + std::to_string(event);
}

}    // namespace

eventmgr::eventmgr(uint32_t max_events)
    : max_events_(max_events), listeners_(max_events)
{
}

eventmgr *
eventmgr::factory (uint32_t max_events)
{
    int64_t injected = 0;
    const bool fail = callrecord::take_failure("eventmgr::factory", &injected);
    eventmgr *mgr = (!fail && max_events > 0) ? new eventmgr(max_events)
                                              : nullptr;
    // Recorded by hand because the result is a pointer: the log shows 0 for a manager and 1 for
    // null, whatever value was injected.
    callrecord::record("eventmgr::factory",
                       "max_events=" + std::to_string(max_events),
                       mgr ? 0 : 1);
    return mgr;
}

void
eventmgr::destroy (eventmgr *mgr)
{
    delete mgr;
}

sdk_ret_t
eventmgr::subscribe (event_id_t event, void *listener)
{
    return callrecord::serve("eventmgr::subscribe", event_args(event), [&] {
        // The range check must come before listeners_ is indexed, since the vector does no check
        // of its own.
        if (!is_event_valid(event) || !listener) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> lk(lock_);
        auto &list = listeners_[event];
        // Keeping a listener at most once per list is what lets both ways of unsubscribing stop at
        // the first match.
        if (std::find(list.begin(), list.end(), listener) != list.end()) {
            return SDK_RET_ENTRY_EXISTS;
        }
        list.push_back(listener);
        return SDK_RET_OK;
    });
}

sdk_ret_t
eventmgr::unsubscribe (event_id_t event, void *listener)
{
    return callrecord::serve("eventmgr::unsubscribe", event_args(event), [&] {
        if (!is_event_valid(event)) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> lk(lock_);
        auto &list = listeners_[event];
        auto it = std::find(list.begin(), list.end(), listener);
        if (it == list.end()) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        list.erase(it);
        return SDK_RET_OK;
    });
}

sdk_ret_t
eventmgr::unsubscribe_listener (void *listener)
{
    return callrecord::serve("eventmgr::unsubscribe_listener", "", [&] {
        // The lock is held across all events, so another thread cannot see the listener removed
        // from some of them and still present in others.
        std::lock_guard<std::mutex> lk(lock_);
        bool found = false;
        for (auto &list : listeners_) {
            auto it = std::find(list.begin(), list.end(), listener);
            if (it != list.end()) {
                list.erase(it);
                found = true;
            }
        }
        return found ? SDK_RET_OK : SDK_RET_ENTRY_NOT_FOUND;
    });
}

sdk_ret_t
eventmgr::notify_event (event_id_t event, void *ctxt, notify_cb_t cb)
{
    return callrecord::serve("eventmgr::notify_event", event_args(event), [&] {
        if (!is_event_valid(event) || !cb) {
            return SDK_RET_INVALID_ARG;
        }
        // The mutex is not recursive, so a callback that subscribes or unsubscribes would deadlock
        // if it ran under the lock. A listener removed during the loop may still be called from
        // this copy, so it must stay valid until the notification is over.
        std::vector<void *> list;
        {
            std::lock_guard<std::mutex> lk(lock_);
            list = listeners_[event];
        }
        for (void *listener : list) {
            cb(event, listener, ctxt);
        }
        return SDK_RET_OK;
    });
}

uint32_t
eventmgr::num_listeners (event_id_t event) const
{
    if (!is_event_valid(event)) {
        return 0;
    }
    std::lock_guard<std::mutex> lk(lock_);
    return static_cast<uint32_t>(listeners_[event].size());
}

}    // namespace sdk::lib
