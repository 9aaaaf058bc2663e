// The command table, its dispatch and the runner the batch commands use.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hostbusctl/cmd.hpp"
#include "odds/text.hpp"

namespace hostbusctl {

namespace {

constexpr int RUNNER_MAX_WORDS = 16;

}    // namespace

std::vector<cmd_t> &
cmdtab (void)
{
    // Built on first use: the records of other sources are added while
    // the library's constructors run, in any order relative to this one.
    static std::vector<cmd_t> table;
    return table;
}

cmd_registrar::cmd_registrar (const cmd_t &cmd)
{
    cmdtab().push_back(cmd);
}

const cmd_t *
cmd_find (const char *name)
{
    for (const cmd_t &cmd : cmdtab()) {
        if (strcmp(cmd.name, name) == 0) {
            return &cmd;
        }
    }
    return nullptr;
}

int
cmd_dispatch (int argc, char *argv[])
{
    if (argc < 2) {
        const cmd_t *help = cmd_find("help");
        help->handler(argc, argv);
        return 0;
    }
    const cmd_t *cmd = cmd_find(argv[1]);
    if (cmd == nullptr) {
        printf("%s: not found\n", argv[1]);
        return 1;
    }
    // Commands run one after another in one process through the runner:
    // each starts its options from scratch.
    optind = 0;
    cmd->handler(argc - 1, argv + 1);
    return 0;
}

int
cmd_run (const char *line)
{
    std::string words(line);
    char *argv[RUNNER_MAX_WORDS + 1];
    const int argc = strtoargv(words.data(), argv, RUNNER_MAX_WORDS);
    return cmd_dispatch(argc, argv);
}

void
cmd_not_built (int, char *argv[])
{
    fprintf(stderr, "%s: not built yet\n", argv[0]);
    exit(1);
}

}    // namespace hostbusctl
