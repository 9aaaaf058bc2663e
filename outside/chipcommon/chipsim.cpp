#include "chipsim/chipsim.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace chipsim {

namespace {

struct state_s {
    std::mutex mutex;
    // Also read without the mutex, so that calls skip it when nothing is
    // logged or armed to fail.
    std::atomic<bool> logging = false;
    std::atomic<bool> failures_armed = false;
    std::vector<call_s> log;
    struct failure_s {
        uint32_t count;
        std::optional<sdk::sdk_ret_t> ret;
    };
    std::map<call_e, failure_s> failures;
    std::map<std::pair<uint32_t, uint8_t>, uint8_t> pcs;    // (table, action) -> pc
    std::set<call_e> steps_done;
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
    std::lock_guard<std::mutex> guard(state().mutex);
    state().log.clear();
    state().logging = true;
}

std::vector<call_s>
calls (void)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().log;
}

void
fail_next (call_e call, uint32_t count, std::optional<sdk::sdk_ret_t> ret)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().failures[call] = {count, ret};
    state().failures_armed = true;
}

void
action_pc_set (uint32_t table_id, uint8_t action_id, uint8_t pc)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().pcs[{table_id, action_id}] = pc;
}

void
reset (void)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().logging = false;
    state().log.clear();
    state().failures.clear();
    state().failures_armed = false;
    state().pcs.clear();
    state().steps_done.clear();
}

namespace detail {

bool
take_failure (call_e call, std::optional<sdk::sdk_ret_t> *ret)
{
    if (!state().failures_armed) {
        return false;
    }
    std::lock_guard<std::mutex> guard(state().mutex);
    auto it = state().failures.find(call);
    if (it == state().failures.end() || it->second.count == 0) {
        return false;
    }
    it->second.count--;
    *ret = it->second.ret;
    return true;
}

void
step_done (call_e call)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().steps_done.insert(call);
}

bool
step_was_done (call_e call)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().steps_done.count(call) != 0;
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

void
record (call_s &&c)
{
    if (!state().logging) {
        return;
    }
    std::lock_guard<std::mutex> guard(state().mutex);
    if (state().logging) {
        state().log.push_back(std::move(c));
    }
}

bool
chosen_pc (uint32_t table_id, uint8_t action_id, uint8_t *pc)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    auto it = state().pcs.find({table_id, action_id});
    if (it == state().pcs.end()) {
        return false;
    }
    *pc = it->second;
    return true;
}

bool
chosen_action (uint32_t table_id, uint8_t pc, uint8_t *action_id)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    for (const auto &[key, chosen] : state().pcs) {
        if (key.first == table_id && chosen == pc) {
            *action_id = key.second;
            return true;
        }
    }
    return false;
}

}    // namespace detail

}    // namespace chipsim
