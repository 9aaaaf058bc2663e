// Log components and the kernel's own logs. Every line written is kept for
// the tests; the text is formatted by the base library's formatter.
// A throttled component writes at most maxPerSecond of its lines in each
// second of the kernel clock (a second begins with the first line after the
// last one ended); alerts always pass. The lines held back are counted, and
// their number is written in one line when the next second begins or the
// component is unregistered.
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fault.hpp"
#include "hyk/log.h"
#include "hykbase/runtime.h"
#include "hyksim/clock.hpp"
#include "kernel_state.hpp"

// A registered component and its throttle. The four fields without defaults are filled in order by
// hyk_LogRegister; the counters below change only under the logs' lock.
struct hyksim_log {
    hyk_Name name;
    hyk_ModuleID module;
    uint32_t level;
    uint32_t max_per_second;    // 0: not throttled
    uint64_t second_start_ns = 0;
    uint32_t written_this_second = 0;
    uint64_t held_back = 0;
};

namespace {

struct logs_s {
    std::mutex lock;
    std::set<hyksim_log *> live;
    std::vector<std::string> lines;
    bool echo = false;
};

logs_s &
logs (void)
{
    static logs_s l;
    return l;
}

// Indexed by kind_e, so the two must keep the same order.
const char *const kKindNames[] = {"log", "warning", "alert"};
enum kind_e { kLog, kWarning, kAlert };

kind_e
kind_of (hyk_LogUrgency urgency)
{
    // Any urgency but the warning becomes a plain log line; alerts come only from the alert
    // functions, which pass their kind directly.
    return urgency == HYK_LOG_URGENCY_WARNING ? kWarning : kLog;
}

constexpr uint64_t kSecondNs = 1000000000;

// The logs' lock is held.
void
keep_line (std::string line)
{
    if (logs().echo) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    logs().lines.push_back(std::move(line));
}

// The logs' lock is held.
void
report_held_back (hyksim_log *log)
{
    if (log->held_back != 0) {
        // Goes straight to keep_line and not through admit, so this line does not use up the
        // component's allowance.
        keep_line(std::string(kKindNames[kWarning]) + " " + log->name.string + ": " +
                  std::to_string(log->held_back) + " lines held back by throttling");
        log->held_back = 0;
    }
}

// Whether the component's throttle lets one more line through now; the
// logs' lock is held.
bool
admit (hyksim_log *log, kind_e kind)
{
    // The kernel's own lines, unthrottled components and alerts pass without being counted.
    if (log == nullptr || log->max_per_second == 0 || kind == kAlert) {
        return true;
    }
    const uint64_t now = hyksim::clock_now_ns();
    // A count of 0 means no second has begun, since the first line raises it. With a limit of 2
    // and lines at 0, 0.1, 0.2, 0.3 and 1.2 seconds, the first two pass and the next two are held
    // back; at 1.2 the old second is over, so "2 lines held back" is written, then the line
    // itself, and a new second starts at 1.2.
    if (log->written_this_second == 0 || now - log->second_start_ns >= kSecondNs) {
        report_held_back(log);
        log->second_start_ns = now;
        log->written_this_second = 0;
    }
    if (log->written_this_second == log->max_per_second) {
        log->held_back++;
        return false;
    }
    log->written_this_second++;
    return true;
}

// Formats before taking the lock, so other threads do not wait for it. The throttle decision and
// the write share one hold of the lock, so a held-back count stands directly before the line that
// let it out.
void
write_line (kind_e kind, hyksim_log *log, const char *component, const char *fmt, va_list va)
{
    char text[1024];
    HYKRT(vsnprintf)(text, sizeof text, fmt, va);
    std::string body(text);
    // Callers may or may not end their text with a newline; the kept line is the same. Newlines
    // inside the text stay.
    while (!body.empty() && body.back() == '\n') {
        body.pop_back();
    }
    std::lock_guard<std::mutex> guard(logs().lock);
    if (admit(log, kind)) {
        keep_line(std::string(kKindNames[kind]) + " " + component + ": " + body);
    }
}

const char *
component_name (hyk_LogHandle log)
{
    return log == nullptr ? "kernel" : log->name.string;
}

void
report_logs (hyksim::leak_report *report)
{
    std::lock_guard<std::mutex> guard(logs().lock);
    for (const hyksim_log *log : logs().live) {
        report->add("log", std::string(log->name.string) + " of module " +
                               std::to_string(log->module) + " not unregistered");
    }
}

void
reclaim_logs (void)
{
    // Counts of held-back lines are dropped here without a line, unlike in hyk_LogUnregister.
    std::lock_guard<std::mutex> guard(logs().lock);
    for (hyksim_log *log : logs().live) {
        delete log;
    }
    logs().live.clear();
}

const hyksim::leak_reporter_registration registration({"logs", report_logs, reclaim_logs});

}    // namespace

namespace hyksim {

std::vector<std::string>
log_lines (void)
{
    std::lock_guard<std::mutex> guard(logs().lock);
    // Returns a copy, so the caller can walk it while other threads go on logging.
    return logs().lines;
}

void
log_clear (void)
{
    std::lock_guard<std::mutex> guard(logs().lock);
    logs().lines.clear();
}

void
log_echo (bool on)
{
    std::lock_guard<std::mutex> guard(logs().lock);
    logs().echo = on;
}

}    // namespace hyksim

extern "C" {

HYK_ReturnStatus
hyk_LogRegister (const hyk_LogProps *props, hyk_LogHandle *log)
{
    return hyksim::fallible("hyk_LogRegister", [&] {
        if (props == nullptr || log == nullptr || props->name.string[0] == '\0') {
            return HYK_BAD_PARAM;
        }
        // Without throttle settings the limit becomes 0, which admit takes as not throttled.
        auto *l = new hyksim_log{props->name, props->module, props->defaultLevel,
                                 props->throttle ? props->throttle->maxPerSecond : 0};
        // The name is later read as a C string, so one that fills the whole array is cut by one
        // character to end it.
        l->name.string[HYK_NAME_LEN - 1] = '\0';
        std::lock_guard<std::mutex> guard(logs().lock);
        logs().live.insert(l);
        *log = l;
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_LogUnregister (hyk_LogHandle log)
{
    std::lock_guard<std::mutex> guard(logs().lock);
    // Looks the handle up by its pointer alone, so an unknown one is refused without being read.
    if (logs().live.erase(log) == 0) {
        return HYK_INVALID_HANDLE;
    }
    // Must come before the delete, as it reads the component's name and count.
    report_held_back(log);
    delete log;
    return HYK_OK;
}

const char *
hyk_LogGetName (hyk_LogHandle log)
{
    // An empty name here, while lines written with a null handle carry the component "kernel".
    return log == nullptr ? "" : log->name.string;
}

uint32_t
hyk_LogGetCurrentLogLevel (hyk_LogHandle log)
{
    return log == nullptr ? 0 : log->level;
}

HYK_ReturnStatus
hyk_LogSetCurrentLogLevel (hyk_LogHandle log, uint32_t level)
{
    if (log == nullptr) {
        return HYK_BAD_PARAM;
    }
    log->level = level;
    return HYK_OK;
}

void
hyk_LogLevel (hyk_LogUrgency urgency, hyk_LogHandle log, uint32_t level, const char *fmt, ...)
{
    // With the component at level 2, a line of level 2 is written and one of level 3 is dropped.
    // Dropped lines do not reach the throttle and are not counted as held back. A null handle has
    // no level, so its lines all go on.
    if (log != nullptr && level > log->level) {
        return;
    }
    va_list va;
    va_start(va, fmt);
    write_line(kind_of(urgency), log, component_name(log), fmt, va);
    va_end(va);
}

void
hyk_LogNoLevel (hyk_LogUrgency urgency, const char *fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    write_line(kind_of(urgency), nullptr, "kernel", fmt, va);
    va_end(va);
}

void
_hyk_Log (hyk_LogHandle log, uint32_t level, const char *fmt, ...)
{
    if (log != nullptr && level > log->level) {
        return;
    }
    va_list va;
    va_start(va, fmt);
    write_line(kLog, log, component_name(log), fmt, va);
    va_end(va);
}

// Defines a variadic function that writes whatever the component's level. The before argument is
// the handle parameter with its comma, or empty for the functions without a handle, which pass
// nullptr as log.
#define HYKSIM_LOG_ALWAYS(function, kind, before, log)             \
    void function(before const char *fmt, ...)                     \
    {                                                              \
        va_list va;                                                \
        va_start(va, fmt);                                         \
        write_line(kind, log, component_name(log), fmt, va);       \
        va_end(va);                                                \
    }
// A bare comma would split the macro's argument in two; this one turns into a comma only after the
// arguments have been separated.
#define HYKSIM_COMMA ,
HYKSIM_LOG_ALWAYS(_hyk_Warning, kWarning, hyk_LogHandle log HYKSIM_COMMA, log)
HYKSIM_LOG_ALWAYS(_hyk_Alert, kAlert, hyk_LogHandle log HYKSIM_COMMA, log)
HYKSIM_LOG_ALWAYS(_hyk_LogMessage, kLog, , nullptr)
HYKSIM_LOG_ALWAYS(_hyk_WarningMessage, kWarning, , nullptr)
HYKSIM_LOG_ALWAYS(_hyk_AlertMessage, kAlert, , nullptr)

const char *
hyk_StatusToString (HYK_ReturnStatus status)
{
    return HYK_ReturnStatusToString(status);
}

}    // extern "C"
