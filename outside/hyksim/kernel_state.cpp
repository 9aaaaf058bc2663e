/*
 * Holds the state that the other subsystems share: the single kernel record, the table of leak
 * reporters and each thread's module identity stack. Reporters enter the table through static
 * registration objects, and a leak report or a reclaim then runs through the table. Code addresses
 * are turned into a module name and offset from the loaded modules, then from the images of
 * unloaded ones, and at last from the dynamic linker.
 */
#include "kernel_state.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>

namespace hyksim {

namespace {

std::vector<leak_reporter_s> &
reporters (void)
{
    // Built on first use, so a registration in another source file finds the table ready whatever
    // the order of static initialisation.
    static std::vector<leak_reporter_s> table;
    return table;
}

}    // namespace

kernel_s &
kernel (void)
{
    static kernel_s k;
    return k;
}

leak_reporter_registration::leak_reporter_registration(const leak_reporter_s &reporter)
{
    reporters().push_back(reporter);
}

void
leak_report::add (std::string subsystem, std::string text)
{
    leaks_.push_back({std::move(subsystem), std::move(text)});
}

std::string
leak_report::text (void) const
{
    std::string out;
    for (const leak_s &l : leaks_) {
        out += l.subsystem + ": " + l.text + "\n";
    }
    return out;
}

leak_report
leaks (void)
{
    leak_report report;
    for (const leak_reporter_s &r : reporters()) {
        r.report(&report);
    }
    return report;
}

void
reclaim_leaks (void)
{
    for (const leak_reporter_s &r : reporters()) {
        r.reclaim();
    }
}

bool
module_at (const void *address, std::string *name, uintptr_t *offset)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    // The lock is not recursive, so a caller must not hold it here or in caller_text.
    std::lock_guard<std::mutex> guard(kernel().lock);
    for (const module_s &m : kernel().modules) {
        if (at >= m.base && at < m.end) {
            *name = m.name;
            *offset = at - m.base;
            return true;
        }
    }
    // Newest image first: a later module may have been loaded where an earlier one was.
    for (auto it = kernel().images.rbegin(); it != kernel().images.rend(); ++it) {
        if (at >= it->base && at < it->end) {
            *name = it->name;
            *offset = at - it->base;
            return true;
        }
    }
    return false;
}

std::vector<hyk_ModuleID> &
identity_stack (void)
{
    thread_local std::vector<hyk_ModuleID> stack;
    return stack;
}

hyk_ModuleID
current_module (void)
{
    const std::vector<hyk_ModuleID> &stack = identity_stack();
    return stack.empty() ? HYK_INVALID_MODULE_ID : stack.back();
}

std::string
caller_text (const void *address)
{
    std::string name;
    uintptr_t offset = 0;
    if (!module_at(address, &name, &offset)) {
        Dl_info info;
        if (dladdr(address, &info) != 0 && info.dli_fname != nullptr) {
            // The program itself has no name of its own there.
            name = info.dli_fname[0] != '\0' ? info.dli_fname : program_invocation_name;
            // Without a slash find_last_of gives npos, and npos + 1 is 0, which keeps the whole
            // name.
            name = name.substr(name.find_last_of('/') + 1);
            offset = reinterpret_cast<uintptr_t>(address) -
                     reinterpret_cast<uintptr_t>(info.dli_fbase);
        } else {
            name = "?";
            offset = reinterpret_cast<uintptr_t>(address);
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "+0x%jx", static_cast<uintmax_t>(offset));
    return name + text;
}

const std::vector<std::string> &
kernel_namespaces (void)
{
    static const std::vector<std::string> names = {
        HYK_VENDOR_PREFIX ".hykapi#v2_11_0_0",
        HYK_VENDOR_PREFIX ".hykapi.incompat#v2_11_0_0",
        HYK_VENDOR_PREFIX ".hykapi#v2_10_0_0",
        HYK_VENDOR_PREFIX ".hykapi.incompat#v2_10_0_0",
        "hykernel#nover",
        "hykcorePrivate#0",
    };
    return names;
}

}    // namespace hyksim
