// The standalone PCIe manager: the server of libhostbusd started from a
// command line, as a daemon running the server loop or as the interactive
// debug command line (hostbusdcli/cli.hpp).
#pragma once

struct pciemgrenv_t;

// The starter's defaults (initmode left 0 unless an upgrade is in
// progress) and the board catalog's.
void hostbusd_defaults(pciemgrenv_t *env);
// The options "diI:l:r" and --log, in order, a later one overriding an
// earlier: 0, or the exit status 1 after the option's message.
int hostbusd_options(pciemgrenv_t *env, int argc, char *argv[]);
// An initmode still 0 becomes force_init in interactive mode and
// inherit_ok in daemon mode.
void hostbusd_choose_mode(pciemgrenv_t *env);

// The whole program: the exit status, 1 when the options were refused or
// the server loop or command line failed, else 0.
int hostbusd_main(int argc, char *argv[]);
