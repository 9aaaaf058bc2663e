/*
 * Keeps one process-wide call log and set of injected failures, both held in a call_log behind
 * log(). Tests arm failures by call name and read the log back, while a served call uses
 * take_failure and record.
 */
#include "callrecord/callrecord.hpp"

#include <string>
#include <vector>

#include "callrecord/call_log.hpp"

namespace callrecord {

namespace {

struct failure_s {
    int64_t result;
    uint32_t count;
    uint32_t skip;    // calls that pass before the failures
};

call_log<call_s, std::string, failure_s> &
log (void)
{
    static call_log<call_s, std::string, failure_s> l;
    return l;
}

}    // namespace

void
log_start (void)
{
    log().start();
}

std::vector<call_s>
calls (void)
{
    return log().calls();
}

std::vector<call_s>
calls (const std::string &name)
{
    std::vector<call_s> named;
    for (call_s &c : calls()) {
        if (c.name == name) {
            // calls() returned a copy of the log, so moving out of it leaves the log itself
            // intact.
            named.push_back(std::move(c));
        }
    }
    return named;
}

void
fail_next (const std::string &name, int64_t result, uint32_t count)
{
    log().arm(name, {result, count, 0});
}

void
fail_nth (const std::string &name, int64_t result, uint32_t nth, uint32_t count)
{
    // nth counts from 1: nth 3 with count 2 lets two calls pass, then fails the third and fourth.
    // An nth of 0 gives count 0, which disarms the name.
    log().arm(name, {result, nth == 0 ? 0 : count, nth == 0 ? 0 : nth - 1});
}

void
reset (void)
{
    log().clear();
}

bool
take_failure (std::string_view name, int64_t *result)
{
    failure_s f;
    if (!log().take(name, &f)) {
        return false;
    }
    *result = f.result;
    return true;
}

void
record (std::string_view name, std::string args, int64_t result)
{
    // Tested here to spare building the name's string when nothing is logged; call_log tests again
    // under its lock.
    if (log().logging()) {
        log().record({std::string(name), std::move(args), result});
    }
}

bool
logging (void)
{
    return log().logging();
}

bool
watched (void)
{
    return log().watched();
}

}    // namespace callrecord
