// The answer to a flow-aging client's request for the card addresses it
// drives aging with (IPC request 70): 64 little-endian bytes, read from LIF
// 0 of the device "ftl".
#pragma once

#include <cstddef>
#include <cstdint>

class DeviceManager;

namespace rareva {

// Response codes.
constexpr uint32_t FTL_DEV_INFO_OK = 0;
// No device, no LIF or its pollers not set up yet: ask again.
constexpr uint32_t FTL_DEV_INFO_RETRY = 4;

struct __attribute__((packed)) ftl_dev_info_rsp_s {
    uint32_t msg_id;    // 70, in a successful answer only
    uint32_t rsp_code;
    uint64_t poller_qstate_addr;
    uint64_t poller_ring_addr;
    uint64_t tmo_cb_addr;
    uint64_t session_qstate_addr;
    uint64_t conntrack_qstate_addr;
    uint32_t lif_id;
    uint32_t poller_ring_count;
    uint32_t poller_ring_size;
    uint32_t rsvd;
};
static_assert(sizeof(ftl_dev_info_rsp_s) == 64);
static_assert(offsetof(ftl_dev_info_rsp_s, lif_id) == 48);

// The answer from the manager's devices; a null manager has none.
ftl_dev_info_rsp_s ftl_dev_info(DeviceManager *devmgr);

}    // namespace rareva
