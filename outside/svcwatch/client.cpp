/*
 * Keeps one process-wide list of status callbacks and calls them when a test reports a status.
 * Subscribing appends under a lock; reporting copies the list under that lock and calls the copy
 * after releasing it.
 */
#include "sysmgr/client.hpp"

#include <mutex>
#include <vector>

#include "callrecord/callrecord.hpp"

namespace sysmgr {

namespace {

struct subscriber_s {
    service_status_cb_t cb;
    void *ctxt;
};

struct subscribers_s {
    std::mutex lock;
    std::vector<subscriber_s> list;
};

subscribers_s &
subscribers (void)
{
    static subscribers_s s;
    return s;
}

}    // namespace

sdk::sdk_ret_t
Client::service_status_subscribe (service_status_cb_t cb, void *ctxt)
{
    return callrecord::serve("service_status_subscribe",
                             cb ? "cb=set" : "cb=null", [&] {
        if (!cb) {
            return sdk::SDK_RET_INVALID_ARG;
        }
        auto &s = subscribers();
        std::lock_guard<std::mutex> lk(s.lock);
        // Duplicates are kept: the same callback subscribed twice is called twice per report.
        s.list.push_back({cb, ctxt});
        return sdk::SDK_RET_OK;
    });
}

namespace test {

uint32_t
report_service_status (const std::string &name, bool up)
{
    std::vector<subscriber_s> list;
    {
        // The lock ends with this block, since a callback that subscribes takes it again. Such a
        // newcomer first hears the next report.
        auto &s = subscribers();
        std::lock_guard<std::mutex> lk(s.lock);
        list = s.list;
    }
    // A subscriber may subscribe more from its callback: it sees a copy.
    for (const subscriber_s &sub : list) {
        sub.cb(name, up, sub.ctxt);
    }
    return static_cast<uint32_t>(list.size());
}

void
reset (void)
{
    auto &s = subscribers();
    std::lock_guard<std::mutex> lk(s.lock);
    s.list.clear();
}

}    // namespace test

}    // namespace sysmgr
