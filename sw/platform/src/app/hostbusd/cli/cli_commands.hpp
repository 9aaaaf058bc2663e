// The command line's commands, looked up by exact name.
#pragma once

struct cli_cmd_s {
    const char *name;
    void (*handler)(int argc, char *argv[]);
    const char *help;
    const char *usage;
};

// The first command of that name, or null.
const cli_cmd_s *cli_cmd_find(const char *name);
// Set by exit and quit; the prompt loop ends after the command.
void cli_quit_set(void);
