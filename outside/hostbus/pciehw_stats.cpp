#include "hostbus/pciehw_stats.hpp"

#include "hostbus/pciehw.hpp"

pciehw_port_stats_t *
pciehw_stats_get (int port)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    if (shmem == nullptr || port < 0 || port >= PCIEHDEV_NPORTS) {
        return nullptr;
    }
    return &shmem->stats[port];
}
