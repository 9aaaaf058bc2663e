// The device manager: owns every emulated device, the pipeline client and
// the uplinks, reads the device profiles, turns the pipeline's events into
// signals the devices subscribe to and beats a heart on its event loop.
#pragma once

#include <ev.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2.hpp>

#include "rareva/dev_pcie_evhandler.hpp"
#include "rareva/device.hpp"
#include "rareva/device_host.hpp"
#include "rareva/mac_plan.hpp"
#include "rareva/upgrade_event.hpp"
#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/upgrade_mode.hpp"

namespace sdk::lib {
class catalog;
class shmstore;
class thread;
}    // namespace sdk::lib
namespace sdk::platform {
struct port_status_s;
struct zhc_mode_status_s;
}    // namespace sdk::platform
class FwUpdateIf;
class HiiIf;
class PdClient;
class pciemgr;

// One switch channel: its number, the uplink's port, its LIF.
struct swm_channel_s {
    uint32_t channel;
    uint32_t port_no;
    uint32_t lif;
    bool oob;
};

// What the device-manager thread hands the manager at start-up.
struct devicemgr_cfg_s {
    sdk::platform::platform_type_t platform;
    std::string cfg_path;
    std::string unused_path;
    uint32_t mgmt_mode;    // 1: host managed
    bool micro_seg_en;
    bool host_dev_profile_by_msg;
    uint8_t rsvd[8];
    std::string pipeline;
    std::string mem_profile;
    std::string device_profile;
    sdk::lib::catalog *catalog;
    sdk::lib::shmstore *backup_store;
    sdk::lib::shmstore *restore_store;
    uint64_t module_version;    // low half: written now; high half: restored
    struct ev_loop *loop;       // null: the libev default loop
};

// The upgrade signals' result: the first slot that fails ends the walk.
struct ValidateUpgStatus {
    using result_type = sdk::sdk_ret_t;
    template <typename InputIterator>
    result_type operator()(InputIterator first, InputIterator last) const
    {
        for (; first != last; ++first) {
            sdk::sdk_ret_t ret = *first;
            if (ret != sdk::SDK_RET_OK) {
                return ret;
            }
        }
        return sdk::SDK_RET_OK;
    }
};

class DeviceManager : public DeviceHost {
public:
    using upg_signal_t = boost::signals2::signal<sdk::sdk_ret_t(UpgradeEvent), ValidateUpgStatus>;
    using hal_signal_t = boost::signals2::signal<void(bool)>;
    using lif_signal_t = boost::signals2::signal<void(sdk::platform::port_status_s *, uint16_t)>;
    using hb_signal_t = boost::signals2::signal<void()>;

    // Throws std::runtime_error for an empty configuration directory.
    explicit DeviceManager(devicemgr_cfg_s *cfg);
    ~DeviceManager() override;

    // The start paths; each throws what its steps throw.
    void Init(devicemgr_cfg_s *cfg);
    void SoftInit(devicemgr_cfg_s *cfg);
    void UpgradeGracefulInit(devicemgr_cfg_s *cfg);
    void UpgradeHitlessInit(devicemgr_cfg_s *cfg);
    void PlatformInit(devicemgr_cfg_s *cfg);
    void HalLifIDReserve(void);
    void PortInit(void);
    void GetConfigFiles(devicemgr_cfg_s *cfg, std::string &hbm, std::string &platform,
                        std::string &host);
    void SysInitSecDevsSet(void);
    static std::vector<std::string> TokenizeDevicesList(std::string list);
    static sdk::lib::shmstore *default_shmstore_init(void);
    void DeleteDevices(void);

    // Profiles and the registry.
    sdk::sdk_ret_t LoadPlatformDevProfile(std::string path);
    sdk::sdk_ret_t LoadHostDevProfile(std::string path, std::string hostif_mac);
    // A device from one parsed profile entry, by its type's table of
    // operations (core/device_ops.hpp), which also registers it.
    void AddDevice(DeviceType type, void *spec, std::map<std::string, std::string> *hostif_macs);
    // Keeps the device already registered under that name.
    bool RegisterDevice(const std::string &name, Device *dev);
    // The device of the type that a secondary process takes over.
    void SoftAddDevice(DeviceType type);
    // One device from its saved state (an EthDevInfo or FtlDevInfo), after
    // PlatformInit, following a process recovery or graceful upgrade, or a
    // hitless or stateful upgrade; the devices are active then.
    void RestoreDeviceGraceful(DeviceType type, void *info);
    void RestoreDeviceHitless(DeviceType type, void *info);
    Device *GetDevice(std::string name) override;
    std::vector<Device *> GetDevicesByType(DeviceType type);
    Device *GetDeviceByLifTypeHost(uint32_t lif);
    void WritePlatformDeviceInfo(const char *name, uint64_t bar_addr, uint32_t lif) override;

    // What the devices ask of the manager (DeviceHost).
    sdk::lib::shmstore *CurrentStore(void) override { return backup_store; }
    sdk::lib::shmstore *PreviousStore(void) override { return restore_store; }
    uint64_t ModuleVersion(void) override { return module_version; }
    bool HostManaged(void) override { return host_managed; }
    const std::string &PipelineName(void) override { return pipeline; }
    pciemgr *PcieMgr(void) override { return pcie_mgr; }
    FwUpdateIf *FwUpdate(void) override { return fw_update; }
    HiiIf *Hii(void) override { return hii; }
    sdk::sdk_ret_t GenerateQstateInfoJson(std::string path);
    sdk::sdk_ret_t GenerateMacAddr(void);

    // Events.
    static boost::signals2::connection SubscribeGracefulUpg(const upg_signal_t::slot_type &slot);
    static boost::signals2::connection SubscribeHitlessUpg(const upg_signal_t::slot_type &slot);
    static boost::signals2::connection SubscribeHalEvent(const hal_signal_t::slot_type &slot);
    static boost::signals2::connection SubscribeLifEvent(const lif_signal_t::slot_type &slot);
    static boost::signals2::connection SubscribeHbEvent(const hb_signal_t::slot_type &slot);
    void HalEventHandler(bool up);
    void UpgradeGracefulHalEventHandler(bool up);
    void UpgradeHitlessHalEventHandler(bool up);
    // The pipeline's coming up, as a start or a graceful upgrade sees it:
    // once, the device API first and the devices last.
    void HalUp(const char *event, bool up);
    void LifEventHandler(sdk::platform::port_status_s *status, uint16_t lif);
    void LinkEventHandler(sdk::platform::port_status_s *status);
    void XcvrEventHandler(sdk::platform::port_status_s *status);
    void SystemSpecEventHandler(bool micro_seg_en);
    void ZhcStatusUpdateHandler(sdk::platform::zhc_mode_status_s *status);
    void SetHalClient(sdk::platform::devapi *api);
    void DevApiClientInit(void);
    void DeviceCreate(bool up);
    void OOBUplinkCreate(void);
    void UplinkInit(void);
    void CreateUplink(uint32_t id, uint32_t port_no, bool oob);
    void DeleteUplinks(void);
    void SwmInit(void);
    // The channels of the numbered uplinks, each with a new LIF.
    std::vector<swm_channel_s> SwmChannelPlan(void);
    sdk::sdk_ret_t ServiceControl(bool start);
    void HiiInit(void);

    // Upgrade: the stages fanned out to the devices, the wait state, the
    // check before an upgrade starts and the devices rebuilt after it.
    static const char *upgrade_event_to_str(UpgradeEvent event);
    static const char *upg_state_to_str(uint32_t state);
    // A device reset is refused (44) before every device is quiesced.
    sdk::sdk_ret_t GracefulUpgHandler(UpgradeEvent event);
    sdk::sdk_ret_t HitlessUpgHandler(UpgradeEvent event);
    // At most one step forward per call; the state after it.
    uint32_t GetUpgradeState(void);
    bool IsDataPathQuiesced(void);
    bool CheckAllDevsDisabled(void);
    bool CheckDeviceRecovered(void);
    // 24 for a host device under a DPDK driver, 26 for a device no upgrade
    // can carry; the first such device ends the walk.
    sdk::sdk_ret_t UpgradeCompatCheck(sdk::platform::sysinit_mode_t mode);

    // Card-side management devices, created and removed on worker threads.
    sdk::sdk_ret_t PlatformDeviceCreate(bool skip_hwinit);
    sdk::sdk_ret_t PlatformDeviceDestroy(void);
    // Waits for the creation and removal workers to end.
    void EndPlatformDeviceWorkers(void);
    // 22 while a cpu or learn device's first LIF is not up yet.
    sdk::sdk_ret_t CheckMnicsUp(void);
    // Resets the Ethernet devices of an upgrade domain other than domain;
    // 23 at the first that fails.
    sdk::sdk_ret_t DeviceResetHandler(std::string domain);
    // On haps and hw, once per process.
    void PciemgrConnectOnce(void);

    // Heartbeat.
    void HeartbeatStart(void);
    void HeartbeatStop(void);
    void HeartbeatCheck(void);
    static void HeartbeatEventHandler(struct ev_loop *loop, ev_timer *w, int revents);
    static void HeartbeatEvPrepareCB(struct ev_loop *loop, ev_prepare *w, int revents);
    static void HeartbeatEvCheckCB(struct ev_loop *loop, ev_check *w, int revents);
    // The monotonic clock the heartbeat measures gaps with; tests step
    // their own.
    using hb_clock_t = void (*)(struct timespec *now);
    static hb_clock_t hb_clock;

    static DeviceManager *instance;
    static sdk::lib::catalog *catalog;
    static upg_signal_t graceful_upg_signal;
    static upg_signal_t hitless_upg_signal;
    static hal_signal_t hal_signal;
    static lif_signal_t lif_signal;
    static hb_signal_t hb_signal;

    boost::property_tree::ptree platform_tree;
    boost::property_tree::ptree host_tree;
    std::map<std::string, Device *> devices;
    struct ev_loop *evloop = nullptr;
    sdk::platform::devapi *dev_api = nullptr;
    PdClient *pd_client = nullptr;
    pciemgr *pcie_mgr = nullptr;    // the PCIe manager client; null until connected
    DevPcieEvHandler pcie_evhandler;
    std::unique_ptr<pciemgr> pcie_client;    // the client this manager connected, before its handler goes
    bool pci_cfg_initialized = false;    // this process initialised the PCI configuration
    sdk::lib::thread *hb_thread = nullptr;
    sdk::lib::thread *mdev_create_thread = nullptr;
    sdk::lib::thread *mdev_destroy_thread = nullptr;
    // Read by other threads (rareva_init_done).
    std::atomic<bool> init_done{false};
    sdk::platform::platform_type_t platform_type;
    uint32_t mgmt_mode = 0;
    bool micro_seg_en = false;
    bool host_managed = true;
    std::atomic<bool> mdevs_present{false};
    std::string platform_profile_path;
    std::string host_profile_path;
    std::string hbm_profile_path;
    std::string config_dir;
    std::string pipeline;
    std::string mem_profile;
    std::string device_profile;
    rareva::MacPlan mac_plan;
    uint32_t upg_state = UPG_STATE_UNKNOWN;
    sdk::lib::shmstore *backup_store = nullptr;
    HiiIf *hii = nullptr;    // the UEFI configuration, once the pipeline is up
    FwUpdateIf *fw_update = nullptr;    // the firmware-update service
    sdk::lib::shmstore *restore_store = nullptr;
    uint64_t module_version = 0;
    struct timespec hb_last = {};
    bool hb_armed = true;
    bool nvme_secondary = false;
    ev_timer hb_timer{};
    ev_prepare hb_prepare{};
    ev_check hb_check{};
    bool hb_watchers_set = false;
};
