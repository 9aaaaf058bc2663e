// The device-level commands: IDENTIFY, INIT, RESET, the device attributes
// and LIF_IDENTIFY, and the device reset they share with the PCIe resets.
#include <cstring>

#include "common/cmd_fields.hpp"
#include "eth_active_lifs.hpp"
#include "eth_pstate.hpp"
#include "eth_qidentify.hpp"
#include "irq/intr.hpp"
#include "irq/intr_groups.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace {

// The driver identity in the data area of IDENTIFY, as the device record
// keeps it from byte 84.
constexpr size_t DRV_OS_TYPE = 0;
constexpr size_t DRV_OS_DIST = 4;
constexpr size_t DRV_OS_DIST_STR = 8;
constexpr size_t DRV_KERNEL_VER = 136;
constexpr size_t DRV_KERNEL_VER_STR = 140;
// The three strings fill the gaps between the numbers: 128 bytes from 8, 32 bytes from 140 and 32
// bytes from 172, which ends the area at 204.
constexpr size_t DRV_DRIVER_VER_STR = 172;
constexpr size_t DRV_IDENTITY_SIZE = 204;
// The driver-identity area of the record that a device reset clears.
constexpr size_t PSTATE_DRIVER_AREA = offsetof(ethdev_pstate_v1_s, os_type);
// The clear stops just short of active_lif_set, so the list itself outlives it and Reset() takes
// LIFs off one by one.
constexpr size_t PSTATE_DRIVER_AREA_END = offsetof(ethdev_pstate_v1_s, active_lif_set);

constexpr uint8_t IDENTITY_VERSION = VORTA_IDENTITY_VERSION;
// Taken off the multicast filter count that a host PF is told in _CmdLifIdentify; VFs and the
// other device types are told the full count.
constexpr uint32_t HOST_PF_MCAST_FILTERS_HELD = 5;
constexpr uint16_t LIF_RSS_INDIR_ENTRIES = 128;
constexpr uint32_t MGMT_FRAME_SIZE = 1500;
constexpr uint32_t MIN_FRAME_SIZE = 64;
constexpr uint32_t CPU_MAX_FRAME_SIZE = 9396;
constexpr uint32_t MAX_FRAME_SIZE = 9212;

// The fixed bytes of the LIF identity's RDMA block, before and after its
// three resource counts.
constexpr uint8_t rdma_fixed_head[] = {1, 11, 17};
constexpr uint8_t rdma_fixed_tail[] = {11, 6, 3, 6, 5};

bool
is_mgmt_type (EthDevType_s type)
{
    return type == ETH_HOST_MGMT || type == ETH_MNIC_INTERNAL_MGMT;
}

// The card's own management LIFs, whose transmit queues take fewer SG
// elements.
bool
is_mnic_mgmt_type (EthDevType_s type)
{
    // A range test, so it depends on the order of the enum: a type added between these two would
    // count as a management LIF too.
    return type >= ETH_MNIC_OOB_MGMT && type <= ETH_MNIC_INBAND_MGMT;
}

}    // namespace

// Stores the driver's identity first and answers with the device's own afterwards. The order
// matters because DevcmdHandler passes the page's one data area as both request and response:
// clearing the answer wipes what the driver wrote.
status_code_t
Eth::_CmdIdentify (void *cmd, void *req_data, void *comp, void *resp_data)
{
    const uint8_t opcode = static_cast<vorta_dev_cmd *>(cmd)->opcode;
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(opcode));
    // A quiesced device takes on no new driver. Reset() lifts this once the active LIF list is
    // empty.
    if (upgrade_quiesced) {
        NIC_LOG_ERR("{}: {} failed, upgrade in progress", Name(), opcode_to_str(opcode));
        return VORTA_RC_ERROR;
    }

    // The strings end inside the area whatever the driver wrote.
    auto *drv = static_cast<uint8_t *>(req_data);
    // Each terminator goes on the last byte of a string, which is the byte before the next field:
    // 135, 171 and 203. This must come before the log lines and the copy into the device record,
    // both of which rely on it.
    drv[DRV_KERNEL_VER - 1] = 0;
    drv[DRV_DRIVER_VER_STR - 1] = 0;
    drv[DRV_IDENTITY_SIZE - 1] = 0;
    const char *dist = reinterpret_cast<const char *>(drv + DRV_OS_DIST_STR);
    const char *kernel = reinterpret_cast<const char *>(drv + DRV_KERNEL_VER_STR);
    const char *driver = reinterpret_cast<const char *>(drv + DRV_DRIVER_VER_STR);
    NIC_LOG_INFO("{}: driver identify info", Name());
    NIC_LOG_INFO("    os: {} {} {}", os_type_to_str(rec_get<uint32_t>(drv, DRV_OS_TYPE)),
                 rec_get<uint32_t>(drv, DRV_OS_DIST), dist);
    NIC_LOG_INFO("    kernel: {} {}", rec_get<uint32_t>(drv, DRV_KERNEL_VER), kernel);
    NIC_LOG_INFO("    driver: {}", driver);
    // One copy serves all six fields because the record lays them out exactly as the request does.
    memcpy(reinterpret_cast<uint8_t *>(dev_pstate) + PSTATE_DRIVER_AREA, drv, DRV_IDENTITY_SIZE);

    if (spec->eth_type == ETH_HOST) {
        NotifyDriverStatus(0, dev_pstate->driver_ver_str);
    }

    auto *id = static_cast<vorta_dev_identity *>(resp_data);
    *id = {};
    id->version = IDENTITY_VERSION;
    id->nlifs = spec->lif_count;
    id->nintrs = spec->intr_count;
    // A device without RDMA process ids still reports one doorbell page per LIF.
    id->ndbpgs_per_lif = spec->rdma_pid_count ? spec->rdma_pid_count : 1;
    uint32_t coal_mul = 0, coal_div = 0;
    intr_coal_get_params(&coal_mul, &coal_div);
    id->intr_coal_mult = coal_mul;
    id->intr_coal_div = coal_div;
    id->eq_count = spec->eq_count;
    static_cast<vorta_dev_cmd_comp *>(comp)->ver = IDENTITY_VERSION;
    return VORTA_RC_SUCCESS;
}

// Stops at the first LIF that fails, with the earlier ones already reset and the active count left
// as it was. Unlike Reset(), it touches neither the interrupts nor the stored driver identity.
status_code_t
Eth::_CmdInit (void *cmd, void *, void *, void *)
{
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode));
    for (auto &[id, lif] : lif_map) {
        status_code_t status = lif->Reset();
        if (status != VORTA_RC_SUCCESS) {
            NIC_LOG_ERR("{}: Failed to reset lif", Name());
            return status;
        }
    }
    dev_pstate->active_lif_set_count = 0;
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdReset (void *cmd, void *, void *, void *)
{
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode));
    return Reset();
}

// Shared by the RESET command and PcieResetEventHandler. It goes through every LIF even when one
// fails, and reports success regardless; a failure shows only in the log.
status_code_t
Eth::Reset (void)
{
    intr_reset_dev(dev_resources.intr_base, spec->intr_count, 1);
    memset(reinterpret_cast<uint8_t *>(dev_pstate) + PSTATE_DRIVER_AREA, 0,
           PSTATE_DRIVER_AREA_END - PSTATE_DRIVER_AREA);
    for (auto &[id, lif] : lif_map) {
        if (lif->Reset() != VORTA_RC_SUCCESS) {
            NIC_LOG_ERR("{}: Failed to reset lif", Name());
        }
        // The LIF leaves the list even if its reset failed, so that one bad LIF does not hold up
        // the end of the quiesce below.
        active_lif_remove(dev_pstate, uint16_t(id));
    }
    // With the last active LIF gone the firmware is marked as not running, and DevcmdHandler then
    // refuses commands until HalEventHandler sets the status again. A RESET command that gets here
    // still completes normally, since its own state check came earlier. Clearing the flag makes
    // this happen once per quiesce.
    if (upgrade_quiesced && dev_pstate->active_lif_set_count == 0) {
        SetFwStatus(false, false);
        upgrade_quiesced = false;
    }
    // The counterpart of the call in _CmdIdentify, which passes 0 and the driver's version string.
    if (spec->eth_type == ETH_HOST) {
        NotifyDriverStatus(1, nullptr);
    }
    NIC_LOG_DEBUG("{}: active_lif_cnt: {}", Name(), uint16_t(dev_pstate->active_lif_set_count));
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdGetAttr (void *cmd, void *, void *, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    NIC_LOG_DEBUG("{}: {} attr {}", Name(), opcode_to_str(c->opcode), c->ver);
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdSetAttr (void *cmd, void *req_data, void *comp, void *resp_data)
{
    return _CmdGetAttr(cmd, req_data, comp, resp_data);
}

status_code_t
Eth::_CmdLifIdentify (void *cmd, void *, void *comp, void *resp_data)
{
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode));
    // The filter limits and the encapsulation header length both come from dev_api, so the driver
    // is asked to try again until it is set.
    if (dev_api == nullptr) {
        return VORTA_RC_EAGAIN;
    }
    uint32_t ucast = 0, mcast = 0;
    dev_api->lif_get_max_filters(&ucast, &mcast);
    if (spec->eth_type == ETH_HOST && !spec->vf) {
        mcast -= HOST_PF_MCAST_FILTERS_HELD;
    }
    // Management types keep 1500. For the others a configured mtu wins, and 0 selects the default
    // for the type; the encapsulation headers then come off. With 50 bytes of headers, the default
    // of 9212 would be reported as 9162.
    uint32_t max_frame = MGMT_FRAME_SIZE;
    if (!is_mgmt_type(spec->eth_type)) {
        const uint32_t mtu = spec->mtu      ? spec->mtu
                             : spec->eth_type == ETH_MNIC_CPU ? CPU_MAX_FRAME_SIZE
                                                              : MAX_FRAME_SIZE;
        max_frame = mtu - dev_api->max_encap_hdr_len();
    }

    auto *id = static_cast<vorta_lif_identity *>(resp_data);
    *id = {};
    id->capabilities = VORTA_LIF_CAP_ETH | (spec->enable_rdma ? VORTA_LIF_CAP_RDMA : 0);
    id->version = IDENTITY_VERSION;
    id->max_ucast_filters = ucast;
    id->max_mcast_filters = mcast;
    id->rss_ind_tbl_sz = LIF_RSS_INDIR_ENTRIES;
    // For management types the minimum equals the maximum, so 1500 is the one size they accept.
    id->min_mtu = is_mgmt_type(spec->eth_type) ? MGMT_FRAME_SIZE : MIN_FRAME_SIZE;
    id->max_mtu = max_frame;
    id->max_tx_sg_elems = eth_txq_sg_elems_limit(is_mnic_mgmt_type(spec->eth_type));
    // Queue counts by type: admin, notify, receive, transmit, then type 4.
    const uint32_t queues[VORTA_LIF_IDENTITY_QTYPES] = {1, 1, spec->rxq_count, spec->txq_count, 0};
    memcpy(id->queue_count, queues, sizeof(queues));

    // Without RDMA the whole block stays zero from the clearing above.
    if (spec->enable_rdma) {
        uint8_t *rdma = id->rdma_info;
        // The head fills bytes 0 to 2 and byte 3 stays zero, which puts the three counts on 4-byte
        // boundaries at 4, 8 and 12. The tail takes bytes 16 to 20, and the profile count follows
        // directly at 21.
        memcpy(rdma, rdma_fixed_head, sizeof(rdma_fixed_head));
        rec_put<uint32_t>(rdma, 4, spec->rdma_pte_count);
        rec_put<uint32_t>(rdma, 8, spec->rdma_key_count);
        rec_put<uint32_t>(rdma, 12, spec->rdma_ah_count);
        memcpy(rdma + 16, rdma_fixed_tail, sizeof(rdma_fixed_tail));
        rec_put<uint8_t>(rdma, 21, uint8_t(spec->rdma_num_dcqcn_profiles));
        // The first member numbers the rows from 2 to 6. Only the first row uses the last member,
        // for the device's plain admin queue count.
        const vorta_lif_rdma_queue rdma_queues[VORTA_LIF_RDMA_QUEUE_KINDS] = {
            {2, {}, spec->rdma_adminq_count, spec->adminq_count},
            {3, {}, spec->rdma_sq_count, 0},
            {4, {}, spec->rdma_rq_count, 0},
            {5, {}, spec->rdma_cq_count, 0},
            {6, {}, spec->rdma_eq_count, 0},
        };
        memcpy(id->rdma_queues, rdma_queues, sizeof(rdma_queues));
    }
    static_cast<vorta_dev_cmd_comp *>(comp)->ver = IDENTITY_VERSION;
    return VORTA_RC_SUCCESS;
}
