// The flow-aging device "ftl": no command page and no PCIe function, one
// LIF, and a persistent record through which a secondary process finds the
// LIF the primary created. Its command entry is FtlDev::CmdHandler.
#pragma once

#include <ev.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/connection.hpp>

#include "rareva/device.hpp"
#include "rareva/event_type.hpp"
#include "rareva/ftl_dev_if.hpp"
#include "rareva/ftl_lif.hpp"

// The "ftl_dev" entry of the platform profile.
struct ftl_devspec {
    std::string name;
    uint32_t lif_count;
    uint32_t session_hw_scanners;
    uint32_t session_burst_size;
    uint32_t session_burst_resched_time_us;
    uint32_t conntrack_hw_scanners;
    uint32_t conntrack_burst_size;
    uint32_t conntrack_burst_resched_time_us;
    uint32_t sw_pollers;
    uint32_t sw_poller_qdepth;
};

// What the device manager saves of a device and hands back on a restart.
struct FtlDevInfo {
    uint32_t *lif_base;
    ftl_devspec *spec;
};

struct ftl_lif_res_t {
    uint32_t lif_id;
    uint32_t rsvd[2];
};

constexpr const char *FTL_DEV_PSTATE_NAME = "ftl";
constexpr uint32_t FTL_DEV_PSTATE_VERSION = 1;

// The device's persistent record (segment "ftl"); bytes 68 to 123 survive
// a version conversion.
struct __attribute__((packed)) ftldev_pstate_v1_s {
    uint32_t version;
    uint8_t rsvd0[64];
    char name[16];
    uint32_t lif_base;    // release store, acquire load
    uint32_t lif_count;
    uint32_t session_hw_scanners;
    uint32_t session_burst_size;
    uint32_t session_burst_resched_time_us;
    uint32_t conntrack_hw_scanners;
    uint32_t conntrack_burst_size;
    uint32_t conntrack_burst_resched_time_us;
    uint32_t sw_pollers;
    uint32_t sw_poller_qdepth;
    uint8_t rsvd1[256];

    // Version 1 and "ftl"; the spec's numbers, or zeros for none.
    explicit ftldev_pstate_v1_s(const ftl_devspec *spec);
    static sdk::sdk_ret_t xform(const char *name, module_version_t curr, module_version_t prev,
                                sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store);
};
using ftldev_pstate_v1_t = ftldev_pstate_v1_s;
static_assert(sizeof(ftldev_pstate_v1_s) == 380);
static_assert(offsetof(ftldev_pstate_v1_s, lif_base) == 84);
constexpr size_t FTL_DEV_PSTATE_KEPT_OFFSET = offsetof(ftldev_pstate_v1_s, name);
constexpr size_t FTL_DEV_PSTATE_KEPT_SIZE = 56;

class FtlDev : public Device {
public:
    // host: the manager making the device (null: none).
    FtlDev(DeviceHost *host, sdk::platform::devapi *api, void *spec, PdClient *pd_client,
           struct ev_loop *loop);
    FtlDev(DeviceHost *host, sdk::platform::devapi *api, FtlDevInfo *info, PdClient *pd_client,
           struct ev_loop *loop);
    ~FtlDev() override;
    void DevcmdRegMemMap(void) override {}

    // A new ftl_devspec; throws the JSON library's error for a missing key.
    static void *ParseConfig(std::pair<const std::string, boost::property_tree::ptree> entry);
    // The secondary role's device over the primary's record, once the
    // primary has published its LIF; null when the record cannot be opened.
    static FtlDev *SoftFtlDev(DeviceHost *host, sdk::platform::devapi *api, PdClient *pd_client,
                              struct ev_loop *loop);

    void Init(void);
    void UpgradeRecoveryInit(void);
    void UpgradeStatefulInit(void);

    uint8_t CmdHandler(ftl_dev_if::ftl_devcmd *cmd, void *req_data,
                       ftl_dev_if::ftl_devcmd_cpl *cpl, void *resp_data);
    // The LIF of that index, or null; virtual so that the information
    // request can be tried on a device double.
    virtual FtlLif *LifFind(uint32_t lif_index);
    void SetHalClient(sdk::platform::devapi *api);
    void HalEventHandler(bool up);
    void SubscribeEvents(rareva::event_type_t kind);
    void UnsubscribeEvents(rareva::event_type_t kind);
    void GetFtlDevInfo(FtlDevInfo *info);

    const ftl_devspec &devspec(void) const { return *spec_; }
    const std::string &name(void) const { return spec_->name; }
    PdClient *pd_client(void) const { return pd; }
    sdk::platform::devapi *devapi(void) const { return dev_api; }
    uint32_t lif_base(void) const { return lif_base_; }
    ftldev_pstate_v1_s *dev_pstate(void) const { return dev_pstate_; }
    bool soft(void) const { return soft_; }

protected:
    // A device of no spec and no LIF.
    FtlDev();

private:
    void dev_init(uint32_t mode);
    void lifs_create(uint32_t mode);
    void dev_pstate_init(void);
    void dev_pstate_load(void);
    uint8_t devcmd_identify(ftl_dev_if::ftl_dev_identify_cmd *cmd, void *resp_data,
                            ftl_dev_if::ftl_dev_identify_cpl *cpl);
    uint8_t devcmd_reset(void);

    ftl_devspec *spec_ = nullptr;
    ftldev_pstate_v1_s *dev_pstate_ = nullptr;
    uint32_t lif_base_ = 0;
    std::vector<FtlLif *> lifs_;
    bool soft_ = false;
    struct ev_loop *loop_ = nullptr;
    boost::signals2::connection hal_conn_;
};

// The process's role, from QDX_SYSINIT_ROLE (set and non-zero: secondary),
// read once.
bool ftl_secondary_role(void);
// For tests that play both roles in one program: the next question reads
// the environment again.
void ftl_role_forget(void);
// The device manager's pipeline runs the timestamp program and the monitor.
bool ftl_pipeline_has_timestamps(DeviceHost *host);

class DeviceManager;
// The saved states of the manager's flow-aging devices; the caller owns
// them.
std::vector<FtlDevInfo *> ftl_dev_state_infos(DeviceManager &dm);
