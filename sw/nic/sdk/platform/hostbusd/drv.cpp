/*
 * Forwards driver calls through the table in g_drv, which the first call fills by probing
 * drv_user. A failed probe ends the process, so callers never get a null driver. Slots left null
 * are skipped, and count as success where a result is returned.
 */
#include "hostbusd/drv.hpp"

#include <cstdlib>

#include "pciesvc/pciesys.hpp"

namespace {

const drv_ops_t *g_drv;

const drv_ops_t *
drv_probe (void)
{
    if (g_drv == nullptr) {
        if (drv_user.probe() != 0) {
            pciesys_logerror("drv_probe: %s unusable\n", drv_user.name);
            exit(EXIT_FAILURE);
        }
        g_drv = &drv_user;
    }
    return g_drv;
}

int
call_slot (int (*slot)(void))
{
    return slot ? slot() : 0;
}

}    // namespace

int
drv_open (pciemgrenv_t *env)
{
    const drv_ops_t *drv = drv_probe();
    if (drv->open == nullptr) {
        return 0;
    }
    const int r = drv->open(env);
    if (r >= 0) {
        pciesys_loginfo("drv_open: using %s\n", drv->name);
    }
    return r;
}

void
drv_close (pciemgrenv_t *env)
{
    const drv_ops_t *drv = drv_probe();
    if (drv->close) {
        drv->close(env);
    }
    // Forgotten here, so that the next call probes again.
    g_drv = nullptr;
}

int
drv_poll (void)
{
    return call_slot(drv_probe()->poll);
}

int
drv_upgrade_save (void)
{
    return call_slot(drv_probe()->upgrade_save);
}

int
drv_upgrade_restore (void)
{
    return call_slot(drv_probe()->upgrade_restore);
}

int
drv_upgrade_delete (void)
{
    return call_slot(drv_probe()->upgrade_delete);
}
