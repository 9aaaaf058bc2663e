#include <cstdlib>

#include "hostbusd/hostbusd.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusd/upgrade.hpp"
#include "sdk/lib/pal/pal.hpp"

void
hostbusd_start (void (*started)(void))
{
    pciemgrenv_t *env = pciemgrenv_get();
    pciemgr_params_t *params = &env->params;
    env->started = started;
    env->reboot_on_hostdn = sdk::lib::pal_is_asic() ? 1 : 0;
    env->poll_port = 1;
    env->fifopri = 50;
    env->poll_tm = 500000;
    params->rsvd = 0;
    params->initmode = PCIEMGR_INITMODE_INHERIT_OK;
    params->start_flags |= PCIEMGR_START_BIT6;
    if (upgrade_in_progress()) {
        params->initmode = PCIEMGR_INITMODE_INHERIT_OK;
        params->start_flags |= PCIEMGR_START_RESTART;
    }
    hostbusd_catalog_defaults(env);
    exit(server_loop(env) < 0 ? 1 : 0);
}
