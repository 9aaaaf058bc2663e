/*
 * Raises a host port's link-up and link-down events, and renumbers the port's functions when its
 * secondary bus changes. The link calls fill an event with type and port; generation, width and
 * link status go no further than the text given to callrecord::serve. A bus change raises no event
 * and edits the shared device and match tables directly.
 */
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciehw.hpp"

namespace {

bool
port_ok (int port)
{
    return port >= 0 && port < PCIEHDEV_NPORTS;
}

int
raise (int port, pciehdev_event_e type)
{
    if (!port_ok(port)) {
        return -1;
    }
    pciehdev_eventdata_s evd = {};
    evd.evtype = type;
    evd.port = uint8_t(port);
    pciehdev_raise_event(&evd);
    return 0;
}

// Moves a function's configuration entry to its new routing id, keeping
// whether it matches.
void
rekey (pciehw_shmem_t *shmem, pciehwdev_t *hw, uint16_t bdf)
{
    pmt_t *e = &shmem->pmt[hw->cfgpmt];
    pmt_kv_t kv;
    pmt_entry_dec(e, &kv);
    // The routing id fills bits 10 to 25, so 0x0100 lands as 0x40000. Bit 0, the match bit, stays
    // as it was, so a VF not yet enabled remains unmatched.
    kv.v = (kv.v & ~(0xffffull << 10)) | uint64_t(bdf) << 10;
    pmt_entry_enc(e, &kv);
    const uint64_t bus_bits = uint64_t(bdf >> 8);
    pmt_bits_set(e->result, 20, 8, bus_bits);    // bstart
    pmt_bits_set(e->result, 39, 8, bus_bits);    // blimit
    hw->bdf = bdf;
    pciehw_tables_changed(shmem);
}

}    // namespace

int
pciehw_event_hostup (int port, int gen, int width, uint16_t lnksta2, uint32_t phylsta)
{
    return callrecord::serve("pciehw_event_hostup",
                             "port=" + std::to_string(port) + " gen=" + std::to_string(gen) +
                                 " width=" + std::to_string(width) + " lnksta2=" +
                                 std::to_string(lnksta2) + " phylsta=" + std::to_string(phylsta),
                             [&] { return raise(port, PCIEHDEV_EV_HOSTUP); });
}

int
pciehw_event_hostdn (int port)
{
    return callrecord::serve("pciehw_event_hostdn", "port=" + std::to_string(port),
                             [&] { return raise(port, PCIEHDEV_EV_HOSTDN); });
}

int
pciehw_event_buschg (int port, uint8_t bus)
{
    return callrecord::serve("pciehw_event_buschg",
                             "port=" + std::to_string(port) + " bus=" + std::to_string(bus), [&] {
        pciehw_shmem_t *shmem = pciehw_get_shmem();
        if (shmem == nullptr || !port_ok(port) || bus == 0) {
            return -1;
        }
        // Shifting by the difference keeps device, function and relative bus: from bus 1 to 3,
        // 0x0108 becomes 0x0308 and 0x0208 becomes 0x0408. The stored bus must therefore change
        // after the loop.
        const int delta = int(bus) - int(shmem->secbus[port]);
        for (uint32_t i = 0; i < shmem->ndevs; i++) {
            pciehwdev_t *hw = &shmem->devs[i];
            if (hw->port == port) {
                rekey(shmem, hw, uint16_t(hw->bdf + delta * 256));
            }
        }
        shmem->secbus[port] = bus;
        return 0;
    });
}
