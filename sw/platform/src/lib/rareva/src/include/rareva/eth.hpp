// One emulated Ethernet PCIe function: a host PF, one of its VFs, or a
// card-side management or datapath device. It owns its resources (LIF ids,
// interrupts, EQ states, the device-command page, the controller memory
// buffer, port blocks), its LIFs and the serving of its command page on the
// device manager's loop.
#pragma once

#include <ev.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>
#include <boost/signals2/connection.hpp>

#include "rareva/device.hpp"
#include "rareva/eth_types.hpp"
#include "rareva/event_type.hpp"
#include "rareva/upgrade_event.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/upgrade_mode.hpp"

namespace sdk::lib {
class mem_allocator;
}
namespace rareva {
class Port;
}
namespace sdk::platform {
struct port_status_s;
}
struct ethdev_pstate_v1_s;
struct mdev_create_req;
class EthLif;

// A host status code (VORTA_RC_).
using status_code_t = uint8_t;

class Eth : public Device {
public:
    // Throws for a missing required key, a missing bus type or a
    // management device without an uplink; the caller owns the result.
    static eth_devspec *ParseConfig(std::pair<const std::string, boost::property_tree::ptree> entry,
                                    std::map<std::string, std::string> *macs);
    // The PF first, then its VFs in index order, each initialised. Each
    // device owns its eth_devspec: the PF the one given, a VF the copy made
    // here.
    static std::vector<Eth *> factory(DeviceHost *host, sdk::platform::devapi *dev_api, void *spec, PdClient *pd,
                                      std::map<std::string, std::string> *macs,
                                      struct ev_loop *loop);

    // Takes ownership of the eth_devspec; throws when a memory region it
    // needs is missing. host: the manager making it (null: none).
    Eth(DeviceHost *host, sdk::platform::devapi *dev_api, void *spec, PdClient *pd,
        rareva::Port *port, struct ev_loop *loop);
    // A device rebuilt after an upgrade from what the last process kept:
    // its resources and VF attributes, and a copy of its spec.
    Eth(DeviceHost *host, sdk::platform::devapi *dev_api, EthDevInfo *info, PdClient *pd,
        rareva::Port *port, struct ev_loop *loop);
    ~Eth() override;

    bool IsHostLif(uint32_t id) override;
    void DevcmdRegMemMap(void) override;

    void Init(void);
    // The starts of a rebuilt device, in place of Init (the device's own
    // spec is used): graceful with a fresh record and its LIFs initialised
    // again by the driver; hitless with the last process's records, serving
    // from SERVICE_START. A hitless start throws when a record cannot be had.
    void UpgradeGracefulInit(eth_devspec *spec);
    void UpgradeHitlessInit(eth_devspec *spec);
    // The saved EQ state arrays taken again (new ones where none was saved).
    void EQstateMemReserve(void);

    // The device's part in an upgrade, for the device manager's signals.
    sdk::sdk_ret_t GracefulUpgHandler(UpgradeEvent event);
    sdk::sdk_ret_t HitlessUpgHandler(UpgradeEvent event);
    sdk::sdk_ret_t QuiesceEventHandler(void);
    sdk::sdk_ret_t ServiceControl(bool start);
    sdk::sdk_ret_t UpdateQStatus(bool enable);
    sdk::sdk_ret_t QueueConfigUpdate(void);
    sdk::sdk_ret_t UpgradeSyncHandler(void);
    void AdminqHitlessSave(void);
    bool IsDevQuiesced(void) override;
    bool IsDevReset(void) override;
    bool CreateHostDevice(void);
    bool LoadOprom(void);
    void LocalDeviceInit(void);
    void LocalDeviceInitSkip(void);
    void InitDeviceCreateReq(mdev_create_req *req);

    // Command serving.
    void DevcmdRegInit(void);
    void DevcmdRegsReset(void);
    void DevcmdInit(void);
    void DevcmdStart(void);
    void DevcmdStop(void);
    void DevcmdPoll(void);
    void DevcmdHandler(void);
    status_code_t CmdHandler(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t CmdProxyHandler(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdAccessCheck(uint16_t opcode);
    bool _PrintDevcmdLog(void *cmd);
    void SetFwStatus(bool running, bool advance_generation);
    bool GetFwState(void);

    // Look-ups.
    EthLif *GetLif(uint16_t id);
    EthLif *GetLifByIndex(uint32_t index);
    bool IsDevLif(uint32_t id);
    uint64_t GetLifStatsAddr(void);
    Eth *GetVFDev(int index);
    uint32_t GetPeerLifId(void);
    void GetEthDevInfo(EthDevInfo *info);
    // Every LIF's queue states appended to out.
    int GenerateQstateInfoJson(boost::property_tree::ptree &out);
    void SetHalClient(sdk::platform::devapi *api);
    uint64_t GetVFMac(void) { return vf_attrs.vf_mac; }
    uint16_t GetVFVlan(void) { return vf_attrs.vf_vlan; }
    uint32_t GetVFMaxRate(void) { return vf_attrs.vf_max_rate; }
    bool IsHwstampCapable(void) { return false; }
    uint8_t GetVFTrust(void);
    uint8_t GetVFLinkState(void);
    void GetVFMac(uint8_t mac[6]);
    void SetVFTrust(uint8_t t);
    status_code_t SetVFMac(uint8_t *mac);
    status_code_t SetVFLinkState(uint8_t state);
    status_code_t SetVFMaxRate(uint32_t rate);
    const char *Name(void) const { return spec->name.c_str(); }

    // Device, port, LIF, VF, QoS, HII, firmware and pass-through commands.
    status_code_t _CmdIdentify(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdReset(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdGetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdSetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdPortIdentify(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdPortInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdPortReset(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdPortGetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdPortSetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdLifIdentify(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdLifInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdLifReset(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdVFGetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdVFSetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    // A VF command's attribute and VF index, logged and echoed into the
    // completion; the VF, or null when this PF has none of that index.
    Eth *VFCmdTarget(void *cmd, void *comp, uint8_t *attr, uint16_t *index);
    status_code_t _CmdQosIdentify(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdQosInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdQosReset(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdQosUpdate(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdQosClearStats(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdQosDevReset(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdHiiIdentify(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdHiiGetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdHiiSetAttr(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdHiiInit(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdHiiReset(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdFwDownload(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdFwControl(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t _CmdKyvProxy(void *cmd, void *req_data, void *comp, void *resp_data);
    status_code_t Reset(void);
    status_code_t QosDevReset(void);

    // What the driver and other processes see of the device.
    void NotifyDriverStatus(int status, const char *version);
    void PortConfigUpdate(bool async);
    void PortStatusUpdate(bool async);
    void StatsInit(void);
    void StartPortStats(void);
    void StopPortStats(void);
    void UpdateVFStatsTimer(void);
    static void StatsUpdate(struct ev_loop *loop, ev_timer *w, int revents);
    static void VFStatsUpdate(struct ev_loop *loop, ev_timer *w, int revents);

    // Events of the uplink and of the device manager. Each kind keeps one
    // subscription: subscribing again replaces it.
    void SubscribeEvents(rareva::event_type_t kind);
    void UnsubscribeEvents(rareva::event_type_t kind);
    void SubscribeAllEvents(void);
    void LinkEventHandler(sdk::platform::port_status_s *st);
    void XcvrEventHandler(sdk::platform::port_status_s *st);
    void HalEventHandler(bool up);
    void HeartbeatEventHandler(void);
    void PcieResetEventHandler(uint32_t reset_type) override;
    status_code_t SendDeviceReset(void);
    // The port read through the uplink into the port blocks, the status
    // block kept in the host's layout.
    sdk::sdk_ret_t RefreshPortInfo(void);
    vorta_port_status *PortStatusBlock(void);

    // The type words, names and predicates.
    static EthDevType_s str_to_eth_type(const std::string &word);
    static const char *eth_type_to_str(EthDevType_s type);
    static uint32_t ConvertDevTypeToLifType(EthDevType_s type);
    static OpromType_s str_to_oprom_type(const std::string &word);
    static const char *oprom_type_to_str(OpromType_s type);
    static const char *opcode_to_str(uint16_t opcode);
    static const char *os_type_to_str(uint32_t os_type);
    static const char *vf_attr_to_str(uint8_t attr);
    static const char *qos_class_to_str(uint8_t group);
    static bool IsHostDev(EthDevType_s type) { return type == ETH_HOST || type == ETH_HOST_MGMT; }
    static bool IsPlatformDev(EthDevType_s type)
    {
        return type >= ETH_MNIC_OOB_MGMT && type <= ETH_MNIC_P2P;
    }
    static bool IsPlatformVortaDev(EthDevType_s type);
    static bool IsP2PDev(EthDevType_s type)
    {
        return type == ETH_MNIC_CPU_P2P || type == ETH_MNIC_P2P;
    }

    uint32_t function_kind = 0;    // 1: a VF (access rules)
    uint32_t trust = 0;
    std::map<int, uint64_t> vf_stats_map;
    eth_devspec *spec = nullptr;
    std::map<uint64_t, EthLif *> lif_map;
    eth_dev_res_t dev_resources{};
    eth_vf_attrs_t vf_attrs{};
    uint64_t devcmd_mem_addr = 0;
    vorta_dev_info_regs *regs = nullptr;
    vorta_dev_cmd_regs *devcmd = nullptr;
    // The firmware status the device publishes in regs: the host can write
    // its page, so the device decides by its own copy.
    uint8_t fw_status = 0;
    uint8_t *port_config = nullptr;
    uint64_t port_config_addr = 0;
    uint8_t *port_status = nullptr;
    uint64_t port_status_addr = 0;
    rareva::Port *port = nullptr;
    bool upgrade_quiesced = false;    // quiescing for an upgrade
    // The record still follows the last process's (a hitless start, until
    // the device serves): only then does a sync carry it again.
    bool pstate_follows_restore = false;
    ev_timer stats_timer{};           // port statistics to the host
    ev_timer vf_stats_timer{};        // VF statistics to the host (PF only)
    uint64_t port_mac_stats_addr = 0;
    uint64_t port_pb_stats_addr = 0;
    ethdev_pstate_v1_s *dev_pstate = nullptr;
    struct ev_loop *loop = nullptr;
    ev_prepare devcmd_prepare{};
    ev_check devcmd_check{};
    uint64_t devcmd_bell = 0;    // the doorbell word the loop's waker serves
    sdk::lib::mem_allocator *devcmd_region = nullptr;
    sdk::lib::mem_allocator *rareva_region = nullptr;
    sdk::lib::mem_allocator *cmb_region = nullptr;

private:
    std::unique_ptr<eth_devspec> spec_owner;
    std::vector<std::unique_ptr<eth_lif_res_t>> lif_res;
    // By event kind; the port kind has two (link, transceiver).
    boost::signals2::scoped_connection event_conns[rareva::EVENT_TYPE_COUNT][2];

    void DeviceInit(void);
    void CreatePstate(void);
    void AllocResources(void);
    uint64_t EqStatesSize(void) const;
    uint32_t CmbMemSize(void);
    void CreateLifs(sdk::platform::sysinit_mode_t mode);
    void AllocPortBlocks(bool clear);
    // The resources the last process allocated, taken again.
    void ReserveResources(void);
    void ReserveCmb(void);
    void StartServing(void);
    status_code_t DeviceCmdHandler(void *cmd, void *req_data, void *comp, void *resp_data);
    static void DevcmdPreparePoll(struct ev_loop *loop, ev_prepare *w, int revents);
    static void DevcmdCheckPoll(struct ev_loop *loop, ev_check *w, int revents);
};
