#include "chipsim/chipsim.hpp"

#include <atomic>
#include <map>
#include <mutex>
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
    std::map<call_e, uint32_t> failures;
    std::map<std::pair<uint32_t, uint8_t>, uint8_t> pcs;    // (table, action) -> pc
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
fail_next (call_e call, uint32_t count)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().failures[call] = count;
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
}

namespace detail {

bool
take_failure (call_e call)
{
    if (!state().failures_armed) {
        return false;
    }
    std::lock_guard<std::mutex> guard(state().mutex);
    auto it = state().failures.find(call);
    if (it == state().failures.end() || it->second == 0) {
        return false;
    }
    it->second--;
    return true;
}

bool
logging (void)
{
    return state().logging;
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
