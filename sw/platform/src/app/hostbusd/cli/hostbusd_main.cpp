// The daemon's start: defaults, catalog, options, mode, then the server
// loop or the command line.
#include "hostbusdcli/hostbusd_main.hpp"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "hostbusd/hostbusd.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusd/upgrade.hpp"
#include "hostbusdcli/cli.hpp"
#include "hostbusdcli/logger.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

// Starts the daemon by filling one shared environment in stages and then handing it to the command
// line or the server loop. Defaults come first, options overwrite them, and only then is an
// initmode that is still 0 settled, because that choice depends on the final interactive flag. A
// refused option ends the program before either mode starts.
constexpr const char *USAGE =
    "Usage: hostbusd [-dir][-I <inherit-mode>][--log=stdout]\n"
    "    -d                 daemon mode\n"
    "    -i                 interactive mode\n"
    "    -I <inherit-mode>  inherit or re-initialize hw/shmem\n"
    "    -l stdout          log to stdout\n"
    "    --log=stdout       log to stdout\n"
    "    -r                 restart after upgrade\n";

struct initmode_name_s {
    const char *name;
    uint32_t initmode;
};

constexpr initmode_name_s INITMODES[] = {
    {"inherit_only", PCIEMGR_INITMODE_INHERIT_ONLY},
    {"inherit_ok", PCIEMGR_INITMODE_INHERIT_OK},
    {"force_init", PCIEMGR_INITMODE_FORCE_INIT},
};

// Gives env->started a function that can be called when there is nothing to do at that point.
void
started_nothing (void)
{
}

int
set_initmode (pciemgr_params_t *params, const char *text)
{
    for (const initmode_name_s &m : INITMODES) {
        if (strcmp(text, m.name) == 0) {
            // Written only on an exact match; a bad name leaves the earlier mode in place and
            // returns 1.
            params->initmode = m.initmode;
            return 0;
        }
    }
    printf("bad -I arg: inherit_only|inherit_ok|force_init\n");
    return 1;
}

}    // namespace

void
hostbusd_defaults (pciemgrenv_t *env)
{
    pciemgr_params_t *params = &env->params;
    env->interactive = 1;
    env->started = started_nothing;
    env->reboot_on_hostdn = sdk::lib::pal_is_asic() ? 1 : 0;
    env->poll_port = 1;
    env->fifopri = 50;
    env->poll_tm = 500000;
    params->rsvd = 0;
    params->initmode = 0;
    // Flags are added with OR, so bits already in the environment survive, while initmode is set
    // afresh.
    params->start_flags |= PCIEMGR_START_BIT6;
    if (upgrade_in_progress()) {
        // Filled in before the options are read, so a later -I can still change the mode; the
        // restart flag stays set even then.
        params->initmode = PCIEMGR_INITMODE_INHERIT_OK;
        params->start_flags |= PCIEMGR_START_RESTART;
    }
    // Runs last, so a value the catalog sets wins over the ones above.
    hostbusd_catalog_defaults(env);
}

int
hostbusd_options (pciemgrenv_t *env, int argc, char *argv[])
{
    // The long form returns 'l', so --log=stdout and -l stdout share one case.
    static const struct option longopts[] = {
        {"log", required_argument, nullptr, 'l'},
        {nullptr, 0, nullptr, 0},
    };
    pciemgr_params_t *params = &env->params;
    // In glibc, 0 makes getopt start over completely, so the function can be called again with
    // another argument list.
    optind = 0;
    int opt;
    while ((opt = getopt_long(argc, argv, "diI:l:r", longopts, nullptr)) != -1) {
        switch (opt) {
        case 'd':
            env->interactive = 0;
            break;
        case 'i':
            env->interactive = 1;
            break;
        case 'I':
            if (set_initmode(params, optarg) != 0) {
                return 1;
            }
            break;
        case 'l':
            if (strcmp(optarg, "stdout") != 0) {
                fprintf(stderr, "unsupported log destination: %s\n", optarg);
                return 1;
            }
            env->log_stdout = 1;
            break;
        case 'r':
            // Same mode and flag as a detected upgrade. As options apply in order, "-r -I
            // force_init" ends with force_init and the restart flag set.
            params->initmode = PCIEMGR_INITMODE_INHERIT_OK;
            params->start_flags |= PCIEMGR_START_RESTART;
            break;
        default:
            fputs(USAGE, stderr);
            return 1;
        }
    }
    return 0;
}

void
hostbusd_choose_mode (pciemgrenv_t *env)
{
    // 0 means that neither an upgrade nor an option chose a mode.
    if (env->params.initmode == 0) {
        env->params.initmode =
            env->interactive ? PCIEMGR_INITMODE_FORCE_INIT : PCIEMGR_INITMODE_INHERIT_OK;
    }
}

int
hostbusd_main (int argc, char *argv[])
{
    pciemgrenv_t *env = pciemgrenv_get();
    hostbusd_defaults(env);
    if (hostbusd_options(env, argc, argv) != 0) {
        return 1;
    }
    hostbusd_choose_mode(env);
    int result;
    if (env->interactive) {
        result = cli_main(env, stdin);
    } else {
        // Needs the options already read, because -l sets log_stdout; the command line mode does
        // not start this logger.
        hostbusd::logger_init(env);
        result = server_loop(env);
    }
    // Only a negative result counts as failure; 0 and positive values exit with 0.
    return result < 0 ? 1 : 0;
}
