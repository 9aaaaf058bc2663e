// Finding an Ethernet device's LIFs, its VFs and its peer, and what the
// device hands out about itself.
#include "rareva/device_host.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"

namespace {

// Resolves devices by name through the device host and LIFs by hardware id through the device's
// lif_map. A missing host, device or LIF gives a null pointer, or the address 0 or ETH_NO_PEER_LIF
// where a number is returned. The cast to Eth is made after the type check, so a device of another
// type with the same name counts as not found.
Eth *
eth_device (DeviceHost *host, const std::string &name)
{
    if (host == nullptr) {
        return nullptr;
    }
    Device *dev = host->GetDevice(name);
    return dev && dev->GetType() == ETH ? static_cast<Eth *>(dev) : nullptr;
}

}    // namespace

EthLif *
Eth::GetLif (uint16_t id)
{
    auto it = lif_map.find(id);
    return it == lif_map.end() ? nullptr : it->second;
}

EthLif *
Eth::GetLifByIndex (uint32_t index)
{
    // The map is keyed by hardware LIF id: with lif_base 20, index 2 looks up id 22.
    auto it = lif_map.find(uint64_t(dev_resources.lif_base) + index);
    return it == lif_map.end() ? nullptr : it->second;
}

bool
Eth::IsDevLif (uint32_t id)
{
    return lif_map.count(id) != 0;
}

uint64_t
Eth::GetLifStatsAddr (void)
{
    EthLif *lif = GetLifByIndex(0);
    return lif ? lif->lif_stats_addr : 0;
}

Eth *
Eth::GetVFDev (int index)
{
    return eth_device(host, spec->name + "_vf_" + std::to_string(index));
}

uint32_t
Eth::GetPeerLifId (void)
{
    Eth *peer = eth_device(host, spec->peer_name);
    EthLif *lif = peer ? peer->GetLifByIndex(0) : nullptr;
    return lif ? uint32_t(peer->dev_resources.lif_base) : ETH_NO_PEER_LIF;
}

void
Eth::GetEthDevInfo (EthDevInfo *info)
{
    // These are pointers into the device, not copies, so the info must not be used after the
    // device is gone.
    info->eth_res = &dev_resources;
    info->eth_spec = spec;
    info->vf_attrs = &vf_attrs;
}

void
Eth::SetHalClient (sdk::platform::devapi *api)
{
    dev_api = api;
    for (auto &[id, lif] : lif_map) {
        lif->SetHalClient(api);
    }
}
