// The crypto-offload device: its profile entry, resources and persistent
// record, the share of "cryptodev" it plans, the crypto engine's rings it
// sets up when the pipeline comes up, and its device-command page. It owns
// two LIFs: the crypto LIF (index 0) and the shared LIF of the engine's
// response queues (index 1). Everything runs on the device manager's loop.
#pragma once

#include <ev.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rareva/crypt_if.hpp"
#include "rareva/device.hpp"
#include "rareva/offload_pstate.hpp"

namespace sdk::lib {
class mem_allocator;
class shmstore;
}
struct mdev_create_req;
struct crypt_lif_res_t;
class CryptSharedLif;

enum CryptDevType_s : uint32_t {
    CRYPT_DEV_TYPE_UNKNOWN = 0,
    CRYPT_DEV_TYPE_CPU = 1,     // card-side (mcrypt) device
    CRYPT_DEV_TYPE_HOST = 2,    // host PCIe function
};

enum CryptRingPurpose_s : uint32_t {
    CRYPT_RING_PURPOSE_NONE = 0,
    CRYPT_RING_PURPOSE_GCM_XTS = 1,
    CRYPT_RING_PURPOSE_GCM_ENC = 2,
    CRYPT_RING_PURPOSE_GCM_DEC = 3,
    CRYPT_RING_PURPOSE_XTS_ENC = 4,
    CRYPT_RING_PURPOSE_XTS_DEC = 5,
    CRYPT_RING_PURPOSE_UNKNOWN = 6,
};

CryptDevType_s str_to_dev_type(const std::string &s);
const char *dev_type_to_str(CryptDevType_s type);
CryptRingPurpose_s str_to_ring_purpose(const std::string &s);
const char *ring_purpose_to_str(CryptRingPurpose_s purpose);

// Four engines of eight rings: slot engine * 8 + ring.
constexpr uint32_t CRYPT_ENGINES = 4;
constexpr uint32_t CRYPT_RINGS_PER_ENGINE = 8;
constexpr uint32_t CRYPT_RING_SLOTS = CRYPT_ENGINES * CRYPT_RINGS_PER_ENGINE;
constexpr uint32_t CRYPT_RING_DESC_SIZE = 128;
constexpr uint32_t CRYPT_AOL_ENTRY_SIZE = 256;
constexpr uint32_t CRYPT_QAVAIL_SIZE = 64;
constexpr uint32_t CRYPT_QPROP_SIZE = 64;
constexpr uint16_t CRYPT_DEFAULT_RING_DEPTH = 1024;

struct crypt_devspec {
    std::string name;
    CryptDevType_s type;
    uint32_t lif_count;
    uint32_t adminq_count;
    uint32_t queue_count;
    uint32_t session_count;
    uint32_t intr_count;
    uint16_t hw_ring_depth;
    uint16_t hw_ring_count;
    uint32_t ring_purpose[CRYPT_RING_SLOTS];
    uint8_t pcie_port;
    uint32_t pcie_total_vfs;
};

struct crypt_dev_res_t {
    uint32_t lif_base;
    uint32_t intr_base;
    uint32_t key_index_base;
    uint64_t regs_mem_addr;
    uint64_t devcmd_mem_addr;
    uint64_t cmb_mem_addr;
    uint64_t hbm_rq_ring_base;
    uint64_t hbm_hw_qavail_base;
    uint64_t hbm_hw_qprop_base;
    uint64_t hbm_hw_ring_base;
    uint64_t hbm_hw_aol_base;
    uint32_t cmb_mem_size;
    uint32_t hbm_rq_ring_size;
    uint32_t hbm_hw_qavail_size;
    uint32_t hbm_hw_qprop_size;
    uint32_t hbm_hw_ring_size;
    uint32_t hbm_hw_aol_size;
};

// What the device manager keeps of a device across a restart.
struct CryptDevInfo {
    crypt_dev_res_t *res;
    crypt_devspec *spec;
};

struct __attribute__((packed)) cryptdev_pstate_v1_s {
    uint64_t version_magic;
    char name[16];
    uint8_t shared_queues_init;
    uint8_t ring_init[CRYPT_RING_SLOTS];
    uint8_t rsvd[512];

    static sdk::sdk_ret_t xform(const char *name, module_version_t curr, module_version_t prev,
                                sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store);
};
using cryptdev_pstate_v1_t = cryptdev_pstate_v1_s;
static_assert(sizeof(cryptdev_pstate_v1_s) == 569);
static_assert(offsetof(cryptdev_pstate_v1_s, ring_init) == 25);

// The qavail record: which purposes have rings, how many (log2) and where
// the qprop record of each purpose's first ring lies.
constexpr uint32_t CRYPT_PURPOSES = 5;
struct __attribute__((packed)) crypt_qavail_s {
    uint8_t purpose_mask;
    uint8_t rsvd;
    uint8_t log2_rings[CRYPT_PURPOSES];
    uint8_t rsvd2[11];
    uint64_t qprop_addr[CRYPT_PURPOSES];
    uint8_t rsvd3[5];
    uint8_t magic;
};
static_assert(sizeof(crypt_qavail_s) == CRYPT_QAVAIL_SIZE);
static_assert(offsetof(crypt_qavail_s, qprop_addr) == 18);
constexpr uint8_t CRYPT_QAVAIL_MAGIC = 6;

// A ring's qprop record; its seven addresses are 40 bits wide, split into
// the low words and the high bytes.
enum crypt_qprop_addr_e {
    QPROP_HW_RING,
    QPROP_RQ_RING,
    QPROP_RQ_QSTATE,
    QPROP_PI,
    QPROP_CI,
    QPROP_STATUS,
    QPROP_AOL_POOL,
    QPROP_ADDRS,
};
struct __attribute__((packed)) crypt_qprop_s {
    uint32_t addr_lo[QPROP_ADDRS];
    uint8_t addr_hi[QPROP_ADDRS];
    uint8_t log2_ring_size;
    uint16_t shared_lif;
    uint16_t ring_slot;
    uint8_t rsvd[24];
};
static_assert(sizeof(crypt_qprop_s) == CRYPT_QPROP_SIZE);
static_assert(offsetof(crypt_qprop_s, log2_ring_size) == 35);

// The regions the HBM plan is cut from: start and size of each.
struct crypt_hbm_regions_s {
    uint64_t base;
    uint32_t size;
    uint64_t rq_base;    // "cryptodev_rq_rings"; all ones when absent
    uint32_t rq_size;
};
// Fills the HBM areas of res from the spec's rings. False (after an error
// line) when the plan does not fit the region.
bool crypt_hbm_plan(const std::string &name, const crypt_devspec &spec,
                    const crypt_hbm_regions_s &regions, crypt_dev_res_t *res);
// The qavail and qprop records as SharedQueuesInit writes them.
void crypt_qavail_add(crypt_qavail_s *qavail, uint32_t purpose, uint32_t rings,
                      uint64_t first_qprop);
struct crypt_qprop_in_s {
    uint64_t addr[QPROP_ADDRS];
    uint32_t ring_size;
    uint32_t shared_lif;
    uint32_t slot;
};
crypt_qprop_s crypt_qprop_make(const crypt_qprop_in_s &in);

uint32_t ring_idx_to_ring_type(uint32_t slot);

// The device owns its spec, also one handed back in a CryptDevInfo.
class CryptDev : public Device {
public:
    // host: the manager making the device (null: none).
    CryptDev(DeviceHost *host, sdk::platform::devapi *dev_api, void *spec, PdClient *pd,
             struct ev_loop *loop);
    CryptDev(DeviceHost *host, sdk::platform::devapi *dev_api, CryptDevInfo *info, PdClient *pd,
             struct ev_loop *loop);
    ~CryptDev() override;
    CryptDev(const CryptDev &) = delete;
    CryptDev &operator=(const CryptDev &) = delete;

    // One "crypto_dev" entry; null (after an error line) for an entry that
    // names a ring twice or gives a purpose a ring count that is not a
    // power of two.
    static crypt_devspec *ParseConfig(std::pair<const std::string, boost::property_tree::ptree>);

    void Init(void);
    void UpgradeRecoveryInit(void);
    void UpgradeStatefulInit(void);
    void SetHalClient(sdk::platform::devapi *api);
    void HalEventHandler(bool up);
    void SubscribeEvents(uint32_t event);
    void UnsubscribeEvents(uint32_t event);
    void GetCryptDevInfo(CryptDevInfo *info);

    bool IsPlatformDev(void) const { return spec_->type == CRYPT_DEV_TYPE_CPU; }
    void LocalDeviceInit(void);
    void LocalDeviceInitSkip(void);
    void InitDeviceCreateReq(mdev_create_req *req);
    bool CreateHostDevice(void);
    void DestroyHostDevice(void) {}
    void IntrClear(void);

    BaseLif *LifFind(uint32_t index);
    uint64_t GetHwQAvailAddr(void) const { return res.hbm_hw_qavail_base; }
    uint64_t GetHwRingBaseAddr(uint32_t rel_idx) const;
    uint64_t GetRqRingBaseAddr(uint32_t rel_idx) const;
    uint64_t GetAolPoolBaseAddr(uint32_t rel_idx) const;
    uint8_t TuvelRingInit(uint32_t slot, uint64_t qprop_addr);
    uint8_t SharedQueuesInit(void);

    // The page.
    void DevcmdRegMemMap(void) override;
    void DevcmdRegInit(void);
    void DevcmdInit(void);
    void DevcmdStart(void);
    void DevcmdStop(void);
    void DevcmdPoll(void);
    void DevcmdHandler(void);
    uint8_t CmdHandler(void *cmd, void *req_data, void *comp, void *resp_data);
    uint8_t DevcmdIdentify(void *cmd, void *req_data, void *comp, void *resp_data);
    uint8_t DevcmdReset(void *cmd, void *req_data, void *comp, void *resp_data);
    uint8_t AdminCmdHandler(uint32_t lif_index, void *cmd, void *req_data, void *comp,
                            void *resp_data);

    const std::string &Name(void) const { return spec_->name; }
    const crypt_devspec &Spec(void) const { return *spec_; }
    const crypt_dev_res_t &Res(void) const { return res; }
    struct ev_loop *Loop(void) const { return loop; }
    PdClient *Pd(void) const { return pd; }
    sdk::platform::devapi *DevApi(void) const { return dev_api; }
    uint8_t FwStatus(void) const;
    // The mapped page, as a driver in this process reaches it.
    vorta_dev_regs *Page(void) const { return reinterpret_cast<vorta_dev_regs *>(regs); }

private:
    static void DevcmdPreparePoll(struct ev_loop *, ev_prepare *w, int);
    static void DevcmdCheckPoll(struct ev_loop *, ev_check *w, int);

    void InitPState(void);
    void LoadPState(void);
    void CreateRingIdxMap(void);
    void PlanHbm(void);
    void ReserveResources(void);
    void CreateLifs(uint32_t mode);
    void StartPage(void);
    void SetFwStatus(bool up);

    crypt_devspec *spec_;
    std::vector<BaseLif *> lifs;
    std::unique_ptr<crypt_lif_res_t> lif_res;    // the crypto LIF's, kept as long as it
    CryptSharedLif *shared_lif = nullptr;
    crypt_dev_res_t res{};
    uint8_t ring_idx_map[CRYPT_RING_SLOTS] = {};
    vorta_dev_info_regs *regs = nullptr;
    vorta_dev_cmd_regs *devcmd = nullptr;
    cryptdev_pstate_v1_s *pstate = nullptr;
    sdk::lib::mem_allocator *devcmd_region = nullptr;
    struct ev_loop *loop;
    ev_prepare devcmd_prepare{};
    ev_check devcmd_check{};
    uint64_t devcmd_bell = 0;    // the doorbell word the loop's waker serves
    bool pollers_started = false;
    boost::signals2::connection hal_conn;
};

class DeviceManager;
// What a restart keeps of each of the manager's crypto devices (the caller
// owns them), and one brought back from that after a stateful upgrade or
// a process recovery.
std::vector<CryptDevInfo *> crypt_dev_state_infos(DeviceManager &dm);
void crypt_dev_restore(DeviceManager &dm, CryptDevInfo *info, bool stateful);
