#include "callrecord/callrecord.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace callrecord {

namespace {

struct failure_s {
    int64_t result;
    uint32_t count;
};

struct state_s {
    std::mutex lock;
    // Also read without the lock, so that calls skip it when nothing is
    // logged or armed to fail.
    std::atomic<bool> logging = false;
    std::atomic<bool> failures_armed = false;
    std::vector<call_s> log;
    std::map<std::string, failure_s, std::less<>> failures;
};

state_s &
state (void)
{
    static state_s s;
    return s;
}

}    // namespace

void
log_start (void)
{
    std::lock_guard<std::mutex> guard(state().lock);
    state().log.clear();
    state().logging = true;
}

std::vector<call_s>
calls (void)
{
    std::lock_guard<std::mutex> guard(state().lock);
    return state().log;
}

std::vector<call_s>
calls (const std::string &name)
{
    std::vector<call_s> named;
    for (call_s &c : calls()) {
        if (c.name == name) {
            named.push_back(std::move(c));
        }
    }
    return named;
}

void
fail_next (const std::string &name, int64_t result, uint32_t count)
{
    std::lock_guard<std::mutex> guard(state().lock);
    if (count == 0) {
        state().failures.erase(name);
    } else {
        state().failures[name] = {result, count};
    }
    state().failures_armed = !state().failures.empty();
}

void
reset (void)
{
    std::lock_guard<std::mutex> guard(state().lock);
    state().logging = false;
    state().log.clear();
    state().failures.clear();
    state().failures_armed = false;
}

bool
take_failure (std::string_view name, int64_t *result)
{
    if (!state().failures_armed) {
        return false;
    }
    std::lock_guard<std::mutex> guard(state().lock);
    auto it = state().failures.find(name);
    if (it == state().failures.end()) {
        return false;
    }
    *result = it->second.result;
    if (--it->second.count == 0) {
        state().failures.erase(it);
        state().failures_armed = !state().failures.empty();
    }
    return true;
}

void
record (std::string_view name, std::string args, int64_t result)
{
    if (!state().logging) {
        return;
    }
    std::lock_guard<std::mutex> guard(state().lock);
    if (state().logging) {
        state().log.push_back({std::string(name), std::move(args), result});
    }
}

bool
logging (void)
{
    return state().logging;
}

bool
watched (void)
{
    return state().logging || state().failures_armed;
}

}    // namespace callrecord
