#include <ev.h>

#include "handlers.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciemgrs.hpp"
#include "hostbusd/drv.hpp"
#include "hostbusd/hostbusd.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusd/upgrade.hpp"
#include "loophelpers/evutil.hpp"
#include "pciesvc/pciesys.hpp"

namespace {

// Once the pieces are open: the core library hears of an upgrade before
// anyone is told the server is up, and the stage handlers come last.
void
announce_ready (pciemgrenv_t *env)
{
    if (pciemgr_restart_set(env)) {
        pciemgr_restart();
    }
    if (env->started) {
        env->started();
    }
    upg_ev_init();
    pciesys_loginfo("hostbusd ready\n");
}

// Steps 5 to 10: the tree, the driver, the ports and the loop; whatever
// was opened is closed again before it returns.
int
serve (pciemgrenv_t *env)
{
    int r = pciehdev_open(&env->params);
    if (r < 0) {
        pciesys_logerror("pciehdev_open failed: %d\n", r);
        return r;
    }
    r = pciehdev_register_event_handler(hostbusd_device_event);
    if (r < 0) {
        pciesys_logerror("pciehdev_register_event_handler failed %d\n", r);
    } else if ((r = drv_open(env)) < 0) {
        pciesys_logerror("drv_open failed: %d\n", r);
    } else {
        r = ports_open(env);
        if (r < 0) {
            pciesys_logerror("ports_open failed: %d\n", r);
        } else {
            announce_ready(env);
            evutil_run(ev_default_loop(0));
            ports_close(env);
        }
        drv_close(env);
    }
    pciehdev_close();
    return r;
}

}    // namespace

int
server_loop (pciemgrenv_t *env)
{
    pciesys_loginfo("================\n");
    pciesys_loginfo("hostbusd started\n");
    pciemgrs_open(nullptr, hostbusd_request);
    pciehdevice_init();
    hostbusd_params(env);
    hostbusd_logconfig(env);
    hostbusd_sys_init(env);
    const int r = serve(env);
    pciemgrs_close();
    pciesys_loginfo("hostbusd exit %d\n", r);
    return r;
}
