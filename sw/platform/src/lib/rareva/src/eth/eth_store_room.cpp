#include "eth_store_room.hpp"

#include <cctype>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>

#include "eth_pstate.hpp"
#include "rareva/eth_lif_pstate.hpp"
#include "rareva/eth_types.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

namespace {

using sdk::lib::shmstore;

// A LIF's record is named after its device and its LIF id ("eth0_70"); the
// ids are handed out later, so the longest one is counted.
const size_t LIF_ID_DIGITS_MAX = std::to_string(PD_CLIENT_NUM_LIFS - 1).size();

// Every device the specs make, by name, with its LIF count: each PF, then
// its VFs (pass-through VFs are devices of another type, without records).
void
for_each_device (const std::vector<const eth_devspec *> &specs,
                 const std::function<void(const std::string &name, uint32_t lifs)> &fn)
{
    for (const eth_devspec *spec : specs) {
        fn(spec->name, spec->lif_count);
        for (uint32_t i = 0; !spec->kyv_vf && i < spec->pcie_total_vfs; i++) {
            fn(eth_vf_name(spec->name, i), spec->vf_lif_count);
        }
    }
}

// Whether a record is a device's or one of its LIFs' ("<device>_<id>").
bool
record_of (const std::set<std::string, std::less<>> &devices, const char *name)
{
    if (devices.contains(name)) {
        return true;
    }
    const char *sep = strrchr(name, '_');
    if (sep == nullptr || sep[1] == '\0') {
        return false;
    }
    for (const char *p = sep + 1; *p; p++) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            return false;
        }
    }
    return devices.contains(std::string_view(name, size_t(sep - name)));
}

}    // namespace

std::string
eth_vf_name (const std::string &pf_name, uint32_t index)
{
    return pf_name + "_vf_" + std::to_string(index);
}

eth_store_need_s
eth_store_need (const std::vector<const eth_devspec *> &specs)
{
    eth_store_need_s need;
    for_each_device(specs, [&need](const std::string &name, uint32_t lifs) {
        need.devices++;
        need.lifs += lifs;
        need.bytes += shmstore::segment_footprint(name.size(), sizeof(ethdev_pstate_v1_s)) +
                      size_t(lifs) * shmstore::segment_footprint(
                                         name.size() + 1 + LIF_ID_DIGITS_MAX,
                                         sizeof(ethlif_pstate_v1_s));
    });
    return need;
}

void
eth_store_room_check (const shmstore *store, const std::vector<const eth_devspec *> &specs,
                      const std::string &profile)
{
    if (store == nullptr) {
        return;
    }
    const eth_store_need_s need = eth_store_need(specs);
    // The records an earlier start of these devices left are replaced, and
    // give their room back first.
    std::set<std::string, std::less<>> devices;
    for_each_device(specs, [&devices](const std::string &name, uint32_t) { devices.insert(name); });
    const size_t room = store->free_size() +
                        store->footprint_of([&devices](const char *name) { return record_of(devices, name); });
    if (need.bytes <= room) {
        return;
    }
    throw std::runtime_error(profile + ": its " + std::to_string(need.devices) +
                             " Ethernet devices with " + std::to_string(need.lifs) + " LIFs need " +
                             std::to_string(need.bytes) +
                             " bytes of the device manager's backup store, which holds " +
                             std::to_string(store->size()) + " bytes, " + std::to_string(room) +
                             " of them free for these devices");
}
