// Configuration options and values, the system's identity and state.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "fault.hpp"
#include "hyk/system.h"
#include "hykbase/helpers.h"
#include "hykbase/runtime.h"
#include "hyksim/system.hpp"
#include "kernel_state.hpp"

// Holds the simulated system's settings in one record under one mutex: numeric options, text
// values by group and name, the identity string, the set of states that are on, and the random
// state. The functions in namespace hyksim write the settings, and the C functions read them.
// Opening a text value copies it into a handle of its own, which is tracked until it is closed so
// that a forgotten one can be reported and reclaimed.
struct hyksim_config_param {
    std::string value;
    std::string name;
};

namespace {

struct system_s {
    std::mutex lock;
    std::map<std::string, uint64_t> options;
    // Keyed by group and name together, so two groups can each have a value of the same name.
    std::map<std::pair<std::string, std::string>, std::string> params;
    std::set<hyksim_config_param *> open;
    std::string uuid;
    std::set<hyk_SystemState> states;
    // A fixed start, so each run begins from the same random state; system_reset does not put it
    // back.
    uint64_t random_state = 0x853c49e6748fea9bull;
};

system_s &
sys (void)
{
    static system_s s;
    return s;
}

bool
option_on (const char *name)
{
    uint64_t value = 0;
    // Any result but HYK_OK reads as off, a missing option included. The callee takes the system
    // lock itself, so this must not be called with the lock held.
    return hyk_ConfigOptionGet(name, &value) == HYK_OK && value != 0;
}

void
report_params (hyksim::leak_report *report)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    for (const hyksim_config_param *p : sys().open) {
        report->add("config", "configuration value " + p->name + " not closed");
    }
}

void
reclaim_params (void)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    for (hyksim_config_param *p : sys().open) {
        delete p;
    }
    sys().open.clear();
}

const hyksim::leak_reporter_registration registration({"config", report_params, reclaim_params});

}    // namespace

namespace hyksim {

void
config_option_set (const std::string &name, uint64_t value)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    sys().options[name] = value;
}

HYK_ReturnStatus
config_param_set (const std::string &group, const std::string &name, const std::string &value)
{
    // Only this one value has a length limit. Exactly HYK_HOSTNAME_MAX characters are accepted,
    // and a longer text leaves the stored value as it was.
    if (group == "Misc" && name == "HostName" && value.size() > HYK_HOSTNAME_MAX) {
        return HYK_LIMIT_EXCEEDED;
    }
    std::lock_guard<std::mutex> guard(sys().lock);
    // Handles that are already open keep the text they copied; only a later open sees the new one.
    sys().params[{group, name}] = value;
    return HYK_OK;
}

void
system_uuid_set (const std::string &text)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    sys().uuid = text;
}

void
system_state_set (hyk_SystemState state, bool on)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    if (on) {
        // States form a set, not a count: turning one on twice needs a single call to turn it off.
        sys().states.insert(state);
    } else {
        sys().states.erase(state);
    }
}

void
system_reset (void)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    // Open handles are left alone. They hold their own copies, stay readable, and still have to be
    // closed.
    sys().options.clear();
    sys().params.clear();
    sys().uuid.clear();
    sys().states.clear();
}

}    // namespace hyksim

extern "C" {

HYK_ReturnStatus
hyk_ConfigOptionGet (const char *name, uint64_t *value)
{
    return hyksim::fallible("hyk_ConfigOptionGet", [&] {
        if (name == nullptr || value == nullptr) {
            return HYK_BAD_PARAM;
        }
        std::lock_guard<std::mutex> guard(sys().lock);
        auto it = sys().options.find(name);
        // Uses find, not operator[], so that asking for an unknown option does not create it with
        // value 0.
        if (it == sys().options.end()) {
            return HYK_NOT_FOUND;
        }
        *value = it->second;
        return HYK_OK;
    });
}

bool
RDMA_UseIPBasedGidGeneration (void)
{
    return option_on("RDMAUseIPBasedGidGeneration");
}

bool
RDMA_UseTeamingPolicy (void)
{
    return option_on("RDMAUseTeamingPolicy");
}

HYK_ReturnStatus
hyk_ConfigParamOpen (const char *group, const char *name, hyk_ConfigParamHandle *handle)
{
    return hyksim::fallible("hyk_ConfigParamOpen", [&] {
        if (group == nullptr || name == nullptr || handle == nullptr) {
            return HYK_BAD_PARAM;
        }
        std::lock_guard<std::mutex> guard(sys().lock);
        auto it = sys().params.find({group, name});
        if (it == sys().params.end()) {
            return HYK_NOT_FOUND;
        }
        // The fields are in the order value, name. The name is joined for the leak report, as in
        // "Misc/HostName".
        auto *p = new hyksim_config_param{it->second, std::string(group) + "/" + name};
        sys().open.insert(p);
        *handle = p;
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_ConfigParamGetString (hyk_ConfigParamHandle handle, char *text, size_t size)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    // The set is searched before the handle is read, so a null or closed handle is refused without
    // being dereferenced.
    if (sys().open.count(handle) == 0 || text == nullptr) {
        return HYK_BAD_PARAM;
    }
    // Equal sizes are refused as well, to leave room for the terminator: "abc" needs a size of 4.
    // Nothing is written on refusal.
    if (handle->value.size() >= size) {
        return HYK_LIMIT_EXCEEDED;
    }
    HYKRT(strlcpy)(text, handle->value.c_str(), size);
    return HYK_OK;
}

HYK_ReturnStatus
hyk_ConfigParamClose (hyk_ConfigParamHandle handle)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    // The erase is also the validity check: a handle that is not open is refused and nothing is
    // deleted.
    if (sys().open.erase(handle) == 0) {
        return HYK_INVALID_HANDLE;
    }
    delete handle;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_SystemGetIDString (char *text, size_t size)
{
    return hyksim::fallible("hyk_SystemGetIDString", [&] {
        std::lock_guard<std::mutex> guard(sys().lock);
        // Tested before the buffer, so an unset identity gives HYK_NOT_READY even with a null
        // text.
        if (sys().uuid.empty()) {
            return HYK_NOT_READY;
        }
        // A null buffer shares the result of one that is too small; a text as long as the buffer
        // does not fit, as the terminator needs a byte.
        if (text == nullptr || sys().uuid.size() >= size) {
            return HYK_LIMIT_EXCEEDED;
        }
        HYKRT(strlcpy)(text, sys().uuid.c_str(), size);
        return HYK_OK;
    });
}

bool
hyk_SystemCheckState (hyk_SystemState state)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    return sys().states.count(state) != 0;
}

uint32_t
hyk_RandomGet32 (void)
{
    std::lock_guard<std::mutex> guard(sys().lock);
    // Each call changes the shared state, so concurrent callers have to take turns under the lock.
    return Random_Fast(&sys().random_state);
}

void
hyk_Panic (const char *fmt, ...)
{
    // Formatted on the stack and without the system lock, so a panic raised while that lock is
    // held does not deadlock. Text beyond the buffer is cut.
    char text[1024];
    va_list va;
    va_start(va, fmt);
    HYKRT(vsnprintf)(text, sizeof text, fmt, va);
    va_end(va);
    std::fprintf(stderr, "hyk_Panic: %s\n", text);
    std::abort();
}

}    // extern "C"
