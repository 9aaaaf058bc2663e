// The PCIe utility's commands. Each command's source adds its own record
// to the table with HOSTBUSCTL_COMMAND; the records are added before main
// runs, in the order in which the sources are linked (the library's
// source list), which is the order the table keeps until help sorts it.
#pragma once

#include <vector>

namespace hostbusctl {

// Gets the arguments from the command word on: argv[0] is the command.
using cmd_handler_t = void (*)(int argc, char *argv[]);

struct cmd_t {
    const char *name;
    const char *desc;     // one line
    const char *usage;    // printed as it stands
    cmd_handler_t handler;
};

// Appends the record to the table; for HOSTBUSCTL_COMMAND.
struct cmd_registrar {
    explicit cmd_registrar(const cmd_t &cmd);
};

// One command's record, from its own source:
//   HOSTBUSCTL_COMMAND(hdrt, "hdrt details", "hdrt\n", hdrt_cmd);
#define HOSTBUSCTL_COMMAND(name, desc, usage, handler) \
    static const ::hostbusctl::cmd_registrar hostbusctl_command_##name(  \
        {#name, desc, usage, handler})

// The table, in link order (sorted by name once help has listed it).
std::vector<cmd_t> &cmdtab(void);
// The first record of exactly that name, or null.
const cmd_t *cmd_find(const char *name);

// Runs a command line as the program does, argv[0] being the program's
// name: without a command word the command list, else the command's
// handler with the vector from the command word on and the option parser
// reset. The exit status: 1 for an unknown command word, else 0.
int cmd_dispatch(int argc, char *argv[]);
// Splits the line into at most 16 words and dispatches them; the first
// word stands for the program's name. The status of cmd_dispatch.
int cmd_run(const char *line);

// The handler of a command this build does not have yet: it says so and
// ends the process with status 1.
void cmd_not_built(int argc, char *argv[]);

}    // namespace hostbusctl
