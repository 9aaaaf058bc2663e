// The test side of the kernel stand-in: loading and unloading modules, the
// leak report, the kept log lines and the kernel's options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hyk/types.h"

namespace hyksim {

// What is still held after a module's cleanup, per subsystem ("heap",
// "block", "log", "slab", "world", "timer", ...), one entry each.
struct leak_s {
    std::string subsystem;
    std::string text;
};

class leak_report {
public:
    void add(std::string subsystem, std::string text);
    const std::vector<leak_s> &leaks(void) const { return leaks_; }
    bool empty(void) const { return leaks_.empty(); }
    // One line per leak: "subsystem: text".
    std::string text(void) const;

private:
    std::vector<leak_s> leaks_;
};

// Everything every subsystem still holds.
leak_report leaks(void);
// Releases what leaks() reports, so that the next run starts clean.
void reclaim_leaks(void);

struct param_s {
    std::string name;
    std::string value;
};

// Loads the module at path: reads its information block, refuses a missing
// namespace, an unknown parameter or a value its kind does not take (with
// the reason in *error), opens it, gives the parameters their values and
// runs init_module. A failing init_module closes the module again.
HYK_ReturnStatus load_module(const std::string &path, const std::vector<param_s> &params,
                             hyk_ModuleID *id, std::string *error);
// Runs cleanup_module and closes the module.
HYK_ReturnStatus unload_module(hyk_ModuleID id);
// The address a loaded module's export table or alias table offers under
// the name, or null.
void *find_export(const std::string &name);

// The module-information block of the file, "key=value" each, in order.
HYK_ReturnStatus read_module_info(const std::string &path, std::vector<std::string> *entries,
                                  std::string *error);

// Kept log lines: "<kind> <component>: <text>" with kind log, warning or
// alert and the component "kernel" for the kernel's own logs.
std::vector<std::string> log_lines(void);
void log_clear(void);
// Whether lines are also written to standard error as they come.
void log_echo(bool on);

// "module+0x1f0" for a code address inside a loaded module, else the
// object file's name and offset.
std::string caller_text(const void *address);

}    // namespace hyksim
