// A pass-through VF of an Ethernet PF: a device without a command page of
// its own, reached through its PF's page (VORTA_CMD_KYV_MESSAGE), with one
// LIF. It holds the LIF id and the interrupt block, hands the device API,
// HAL events, PCIe resets and commands to its LIF and answers the device
// manager's reset and quiesce questions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "rareva/device.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_types.hpp"

namespace rareva {
class Port;
}
class KyvLif;
struct ethdev_pstate_v1_s;

constexpr uint32_t KYV_HAL_EVENTS = 3;    // the device manager's HAL event kind

class KyvDev : public Device {
public:
    // One device per VF of the PF's entry, named "<pf>_kyv_<i>", each
    // initialised. An entry whose VF LIF count is not 1 gets none, with an
    // error line, before any LIF id or interrupt is taken.
    static std::vector<KyvDev *> factory(sdk::platform::devapi *dev_api, void *spec, PdClient *pd,
                                         Eth *pf);

    // Takes ownership of the eth_devspec.
    KyvDev(sdk::platform::devapi *dev_api, void *spec, PdClient *pd, rareva::Port *port, Eth *pf,
           uint16_t vf_index);
    ~KyvDev() override;

    bool IsHostLif(uint32_t lif) override { return IsDevLif(lif); }
    void PcieResetEventHandler(uint32_t reset_type) override;
    void DevcmdRegMemMap(void) override {}

    // Takes the LIF id and the interrupt block and creates the LIF; ends
    // the process when either cannot be had.
    void Init(void);
    status_code_t CmdHandler(void *req, void *req_data, void *resp, void *resp_data);
    // Whether the PF logs a proxied command: not the statistics poll.
    static bool PrintCmdLog(void *req);

    bool IsDevLif(uint32_t lif) const { return lif == lif_base; }
    KyvLif *GetLif(uint32_t id) { return IsDevLif(id) ? lif : nullptr; }
    KyvLif *Lif(void) { return lif; }
    void SetHalClient(sdk::platform::devapi *api);
    void HalEventHandler(bool status);
    void SetLifActive(bool active);
    int Reset(void);
    bool IsDevReset(void) override;
    bool IsDevQuiesced(void) override;
    void SubscribeEvents(uint32_t type);
    void UnsubscribeEvents(uint32_t type);
    void GetEthDevInfo(EthDevInfo *info);

    const char *Name(void) const { return spec->name.c_str(); }
    uint16_t VfIndex(void) const { return vf_index; }
    Eth *PfDev(void) const { return pf_dev; }
    uint32_t LifBase(void) const { return lif_base; }
    uint32_t IntrBase(void) const { return intr_base; }
    uint16_t ActiveLifCount(void) const;

private:
    void CreateLif(void);

    eth_devspec *spec = nullptr;
    std::unique_ptr<eth_devspec> spec_owner;
    uint32_t lif_base = 0;
    uint32_t intr_base = 0;
    rareva::Port *port = nullptr;
    std::unique_ptr<ethdev_pstate_v1_s> dev_pstate;
    Eth *pf_dev = nullptr;
    std::unique_ptr<KyvLif> lif_owner;
    KyvLif *lif = nullptr;
    uint16_t vf_index = 0;
    eth_dev_res_t dev_res{};
    eth_vf_attrs_t vf_attrs{};
    eth_lif_res_t lif_res{};
    boost::signals2::connection hal_event_conn;
};
