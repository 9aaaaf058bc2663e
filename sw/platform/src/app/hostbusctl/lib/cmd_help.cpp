// help: the command list, sorted by name, or one command's usage.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostbusctl/cmd.hpp"

namespace hostbusctl {

namespace {

constexpr int NAME_WIDTH = 16;

void
list_commands (void)
{
    std::vector<cmd_t> &table = cmdtab();
    // cmdtab() gives a reference, so this sorts the shared command table itself, not a copy, and
    // it stays in name order afterwards.
    std::sort(table.begin(), table.end(),
              [](const cmd_t &a, const cmd_t &b) { return strcmp(a.name, b.name) < 0; });
    printf("Usage: hostbusctl <cmd>[args...]\nAvailable commands:\n");
    for (const cmd_t &cmd : table) {
        // Names are padded to 16 characters, so the descriptions line up; a longer name would push
        // its own description to the right.
        printf("    %-*s %s\n", NAME_WIDTH, cmd.name, cmd.desc);
    }
}

void
help_cmd (int argc, char *argv[])
{
    // argv[0] is the command's own name, so a count below 2 means no command was asked for.
    if (argc < 2) {
        list_commands();
        return;
    }
    const cmd_t *cmd = cmd_find(argv[1]);
    if (cmd == nullptr) {
        printf("%s: not found\n", argv[1]);
        return;
    }
    printf("Usage: %s\n", cmd->usage);
}

}    // namespace

HOSTBUSCTL_COMMAND(help, "display command help",
                   "help [<cmd>]\n"
                   "    no args    display all commands and description\n"
                   "    <cmd>      usage for <cmd>\n",
                   help_cmd);

}    // namespace hostbusctl
