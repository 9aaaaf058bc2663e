// The flow-aging device "ftl" and its one LIF, as far as the device
// manager's thread reads them to tell a flow-aging client where the LIF's
// queues and age-timeout record lie. The device itself derives from these.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rareva/device.hpp"

// The LIF's persistent record in the device manager's state store
// (segment "ftl_lif").
struct __attribute__((packed)) ftllif_pstate_v1_s {
    uint32_t version;
    uint8_t rsvd0[64];
    char name[16];
    uint8_t queue_info[320];
    uint64_t qstate_addr[8];
    uint64_t cmb_age_tmo_addr;
    uint64_t qstate_mem_address;
    uint32_t cmb_age_tmo_size;
    uint32_t qstate_mem_size;
    uint32_t tx_sched[4];
    uint8_t scanner_session_pc_offset;
    uint8_t mpu_timestamp_pc_offset;
    uint8_t init_done;           // release store, acquire load
    uint8_t pollers_init_done;   // release store, acquire load
    uint8_t name_set;
    uint8_t rsvd1[256];
};
static_assert(sizeof(ftllif_pstate_v1_s) == 769);
static_assert(offsetof(ftllif_pstate_v1_s, pollers_init_done) == 511);

// The LIF's queue types.
enum ftl_qtype_e : uint32_t {
    FTL_QTYPE_SCANNER_SESSION = 0,
    FTL_QTYPE_SCANNER_CONNTRACK = 1,
    FTL_QTYPE_POLLER = 2,
    FTL_QTYPE_MPU_TIMESTAMP = 3,
};

class FtlLif : public BaseLif {
public:
    using BaseLif::BaseLif;
    ~FtlLif() override;

    // Null until the LIF has its record.
    virtual ftllif_pstate_v1_s *lif_pstate(void) = 0;
    // The pipeline's LIF id.
    virtual uint32_t lif_id(void) = 0;
    // Of each queue type: its first queue state and its first work ring.
    virtual uint64_t qstate_addr_base(ftl_qtype_e qtype) = 0;
    virtual uint64_t wring_addr_base(ftl_qtype_e qtype) = 0;
    // The poller queue state the pollers' initialisation was given; 0 when
    // it gave none.
    virtual uint64_t poller_qstate_addr(void) = 0;
    // Card address of the normal age-timeout record.
    virtual uint64_t normal_age_tmo_addr(void) = 0;
    // The pollers' initialisation: how many queues, each how deep.
    virtual uint32_t poller_count(void) = 0;
    virtual uint32_t poller_depth(void) = 0;
};

class FtlDev : public Device {
public:
    ~FtlDev() override;
    // The LIF of that index, or null.
    virtual FtlLif *LifFind(uint32_t lif_index) = 0;
};
