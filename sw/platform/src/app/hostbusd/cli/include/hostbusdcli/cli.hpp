// The interactive debug command line: instead of serving clients the
// daemon reads commands from standard input to build the device tree by
// hand, finalise it, poll or run the loop and inspect what it built.
#pragma once

#include <cstdio>

struct pciemgrenv_t;

// Opens the device tree, the driver and the ports, reads commands from in
// until end of input or exit, and closes ports, driver and tree: 0, or
// the failing opener's result.
int cli_main(pciemgrenv_t *env, FILE *in);

// Runs one line as the prompt does (at most 32 words, the first naming
// the command); for the prompt loop and tests.
void cli_execute(const char *line);
// Set by exit and quit.
bool cli_quit_requested(void);

// SIGINT and SIGTERM only mark the command line as interrupted: poll and
// run stop at their next pass, any other command finishes first.
void cli_signals_install(void);
bool cli_interrupted(void);
