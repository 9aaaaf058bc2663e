// The test controls that every stand-in of a platform service shares (the
// chip's programming layer has its own, chipsim): a log of the calls with
// their arguments, and failures injected by call name. All of it is the
// calling process's own, and safe from several threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace callrecord {

struct call_s {
    std::string name;    // the call, as the stand-in's function is named
    std::string args;    // its arguments, as the stand-in writes them
    int64_t result;      // what it returned
};

// Starts a new log; calls are recorded until reset().
void log_start(void);
std::vector<call_s> calls(void);
// The logged calls of one name, in order.
std::vector<call_s> calls(const std::string &name);

// The next `count` calls of that name fail with `result` (the stand-in's
// own failure code, cast to its result type), then the call works again.
void fail_next(const std::string &name, int64_t result, uint32_t count = 1);

// The nth call of that name from now (1: the next) fails with `result`,
// and the `count - 1` calls after it too; the calls before it work.
void fail_nth(const std::string &name, int64_t result, uint32_t nth, uint32_t count = 1);

// Stops the log and forgets injected failures.
void reset(void);

// For the stand-ins. A call first asks whether a failure is injected for
// it (and with what result), and records itself with its result.
bool take_failure(std::string_view name, int64_t *result);
void record(std::string_view name, std::string args, int64_t result);
bool logging(void);
// Whether calls are being logged or a failure is armed: a call nobody
// watches needs neither its argument text nor the lock.
bool watched(void);

// Serves one call of a stand-in: the result of a failure injected for it,
// else what `call` returns (an integer, an enum or a pointer, which fails
// as null); either way the call is logged with its arguments and result. `args` is the argument text, or a
// function that writes it, called only when the call is watched.
template <typename Args, typename Call>
auto
serve (std::string_view name, Args &&args, Call &&call) -> decltype(call())
{
    using result_t = decltype(call());
    if (!watched()) {
        return call();
    }
    int64_t injected = 0;
    result_t result;
    if (take_failure(name, &injected)) {
        if constexpr (std::is_pointer_v<result_t>) {
            result = nullptr;
        } else {
            result = static_cast<result_t>(injected);
        }
    } else {
        result = call();
    }
    int64_t logged;
    if constexpr (std::is_pointer_v<result_t>) {
        logged = static_cast<int64_t>(reinterpret_cast<intptr_t>(result));
    } else {
        logged = static_cast<int64_t>(result);
    }
    if constexpr (std::is_invocable_v<Args>) {
        record(name, args(), logged);
    } else {
        record(name, std::string(std::forward<Args>(args)), logged);
    }
    return result;
}

}    // namespace callrecord
