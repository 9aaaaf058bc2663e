// Stress options by name; each open handle is its own record, so that a
// handle left open shows in the leak report.
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "fault.hpp"
#include "hyk/stress.h"
#include "kernel_state.hpp"

// Keeps named stress options, each a value within fixed limits, and the handles through which
// callers reach them. A handle is a record holding the option's name; calls first look it up in
// the set of open handles and then find the option by that name. Creating an option also opens its
// first handle. Closing handles leaves the option in place, and only a destroy through the last
// open handle removes it. One mutex guards both tables.
struct hyksim_stress_handle {
    std::string name;
};

namespace {

// The value stays within minimum and maximum, both included: create and set refuse anything else.
// The open count equals the number of handles in the set that carry this option's name.
struct option_s {
    uint32_t minimum;
    uint32_t maximum;
    uint32_t value;
    uint32_t open = 0;
};

struct stress_s {
    std::mutex lock;
    std::map<std::string, option_s> options;
    std::set<hyksim_stress_handle *> handles;
};

stress_s &
stress (void)
{
    static stress_s s;
    return s;
}

// The lock is held.
hyk_StressOptionHandle
open_handle (const std::string &name)
{
    auto *h = new hyksim_stress_handle{name};
    stress().handles.insert(h);
    // operator[] would add an entry for an unknown name, so both callers make sure that the option
    // exists first.
    stress().options[name].open++;
    return h;
}

// The option of an open handle, or null; the lock is held.
option_s *
option_of (hyk_StressOptionHandle handle)
{
    // Looked up by pointer value, so a null or unknown handle is turned away before its name is
    // read.
    if (stress().handles.count(handle) == 0) {
        return nullptr;
    }
    // at() finds the entry because an option cannot be destroyed while a second handle to it is
    // open.
    return &stress().options.at(handle->name);
}

void
report_stress (hyksim::leak_report *report)
{
    std::lock_guard<std::mutex> guard(stress().lock);
    // Goes over the options, not the handles, so an option whose handles are all closed is still
    // reported, with 0 handles open.
    for (const auto &[name, option] : stress().options) {
        report->add("stress option", name + " not destroyed, " + std::to_string(option.open) +
                                         " handles open");
    }
}

void
reclaim_stress (void)
{
    std::lock_guard<std::mutex> guard(stress().lock);
    for (hyksim_stress_handle *h : stress().handles) {
        delete h;
    }
    stress().handles.clear();
    stress().options.clear();
}

const hyksim::leak_reporter_registration registration({"stress options", report_stress,
                                                       reclaim_stress});

}    // namespace

extern "C" {

HYK_ReturnStatus
hyk_StressOptionCreate (const char *name, uint32_t minimum, uint32_t maximum,
                        uint32_t defaultValue, const char *, hyk_StressOptionHandle *handle)
{
    return hyksim::fallible("hyk_StressOptionCreate", [&] {
        if (name == nullptr || handle == nullptr || minimum > maximum || defaultValue < minimum ||
            defaultValue > maximum) {
            return HYK_BAD_PARAM;
        }
        std::lock_guard<std::mutex> guard(stress().lock);
        // emplace leaves an existing option as it was, so a repeated create changes neither its
        // limits nor its value.
        if (!stress().options.emplace(name, option_s{minimum, maximum, defaultValue}).second) {
            return HYK_EXISTS;
        }
        *handle = open_handle(name);
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_StressOptionOpen (const char *name, hyk_StressOptionHandle *handle)
{
    return hyksim::fallible("hyk_StressOptionOpen", [&] {
        if (name == nullptr || handle == nullptr) {
            return HYK_BAD_PARAM;
        }
        std::lock_guard<std::mutex> guard(stress().lock);
        if (stress().options.count(name) == 0) {
            return HYK_NOT_FOUND;
        }
        *handle = open_handle(name);
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_StressOptionGetValue (hyk_StressOptionHandle handle, uint32_t *value)
{
    std::lock_guard<std::mutex> guard(stress().lock);
    const option_s *option = option_of(handle);
    if (option == nullptr || value == nullptr) {
        return HYK_BAD_PARAM;
    }
    *value = option->value;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_StressOptionSetValue (hyk_StressOptionHandle handle, uint32_t value)
{
    std::lock_guard<std::mutex> guard(stress().lock);
    option_s *option = option_of(handle);
    // With limits 1 to 10, the values 1 and 10 are stored, while 0 and 11 are refused and the old
    // value stays.
    if (option == nullptr || value < option->minimum || value > option->maximum) {
        return HYK_BAD_PARAM;
    }
    // The value belongs to the option, so every other handle of that name reads it from now on.
    option->value = value;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_StressOptionClose (hyk_StressOptionHandle handle)
{
    std::lock_guard<std::mutex> guard(stress().lock);
    option_s *option = option_of(handle);
    if (option == nullptr) {
        return HYK_BAD_PARAM;
    }
    // At 0 the option and its value remain, and it can be opened again by name.
    option->open--;
    stress().handles.erase(handle);
    delete handle;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_StressOptionDestroy (hyk_StressOptionHandle handle)
{
    std::lock_guard<std::mutex> guard(stress().lock);
    option_s *option = option_of(handle);
    if (option == nullptr) {
        return HYK_BAD_PARAM;
    }
    // The caller's own handle counts as one. With 2 open the destroy is refused and the handle
    // stays usable.
    if (option->open > 1) {
        return HYK_BUSY;
    }
    // The name is read from the handle, so this has to come before the delete.
    stress().options.erase(handle->name);
    stress().handles.erase(handle);
    delete handle;
    return HYK_OK;
}

}    // extern "C"
