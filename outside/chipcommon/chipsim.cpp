/*
 * Holds the state behind the chip layer's test controls: the call log with its armed failures, the
 * chosen program counters and the bring-up steps done. Tests set and read it through the outer
 * functions, while serve() in the header takes failures and records results through those in
 * detail. The log is used without the mutex here, which guards just the counters and the steps.
 */
#include "chipsim/chipsim.hpp"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "callrecord/call_log.hpp"

namespace chipsim {

namespace {

struct failure_s {
    // Empty leaves the choice to serve(), which has one default for reads and another for the
    // rest.
    std::optional<sdk::sdk_ret_t> ret;
    uint32_t count;
};

struct state_s {
    callrecord::call_log<call_s, call_e, failure_s, std::less<call_e>> log;
    // The chosen program counters and the bring-up steps, under their own
    // mutex.
    std::mutex mutex;
    std::map<std::pair<uint32_t, uint8_t>, uint8_t> pcs;    // (table, action) -> pc
    std::set<call_e> steps_done;
};

state_s &
state (void)
{
    // Built on first use, which the language makes safe between threads, so it does not depend on
    // the order of static initialisation.
    static state_s s;
    return s;
}

}    // namespace

void
log_start (void)
{
    state().log.start();
}

std::vector<call_s>
calls (void)
{
    return state().log.calls();
}

void
fail_next (call_e call, uint32_t count, std::optional<sdk::sdk_ret_t> ret)
{
    state().log.arm(call, {ret, count});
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
    state().log.clear();
    std::lock_guard<std::mutex> guard(state().mutex);
    state().pcs.clear();
    state().steps_done.clear();
}

namespace detail {

bool
take_failure (call_e call, std::optional<sdk::sdk_ret_t> *ret)
{
    failure_s f;
    // Without an armed failure the caller's ret is left as it was.
    if (!state().log.take(call, &f)) {
        return false;
    }
    *ret = f.ret;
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
    return state().log.logging();
}

bool
watched (void)
{
    return state().log.watched();
}

void
record (call_s &&c)
{
    state().log.record(std::move(c));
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
    // Searches by value, as the map is keyed by action. It is ordered by table and action, so if
    // actions 2 and 5 share a counter, 2 is found.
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
