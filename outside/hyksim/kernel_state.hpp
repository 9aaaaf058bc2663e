// The one kernel of the process: its loaded modules and the table of
// per-subsystem leak reporters that the leak report runs through. Every
// subsystem registers its reporter once (static registration below).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "hyk/types.h"
#include "hyksim/kernel.hpp"

namespace hyksim {

struct module_s {
    hyk_ModuleID id;
    std::string name;
    void *handle;
    uintptr_t base;    // where the module's image starts and ends
    uintptr_t end;
    hyk_HeapID heap;    // the module's default heap
    uint32_t uses;
    std::vector<std::string> provides;    // namespaces, "name#version"
    std::map<std::string, void *> exports;
};

// Where an unloaded module's image was, so that what it leaked still
// names it.
struct image_s {
    std::string name;
    uintptr_t base;
    uintptr_t end;
};

// A subsystem's part of the leak report: report adds what it still holds,
// reclaim releases it.
struct leak_reporter_s {
    const char *subsystem;
    void (*report)(leak_report *report);
    void (*reclaim)(void);
};

struct kernel_s {
    std::mutex lock;
    std::list<module_s> modules;    // stable: Mod_GetName hands out names
    std::vector<image_s> images;
    hyk_ModuleID next_id = 1;
};

kernel_s &kernel(void);

// Registers a reporter at static initialisation of the library.
struct leak_reporter_registration {
    explicit leak_reporter_registration(const leak_reporter_s &reporter);
};

// The module whose image holds the address, or none.
bool module_at(const void *address, std::string *name, uintptr_t *offset);

// The calling world's module identity stack: its top is the module whose
// code runs. A world starts with a copy of its creator's stack.
std::vector<hyk_ModuleID> &identity_stack(void);
hyk_ModuleID current_module(void);

}    // namespace hyksim

// Run on a new world's thread before its start function: the world begins
// with its creator module's identity alone on its stack.
extern "C" void hyksim_identity_adopt(hyk_ModuleID module);

namespace hyksim {

// The kernel's own namespaces, which every module may require.
const std::vector<std::string> &kernel_namespaces(void);

}    // namespace hyksim
