// The device-level commands: IDENTIFY, INIT, RESET, the device attributes
// and LIF_IDENTIFY, and the device reset they share with the PCIe resets.
#include <cstring>

#include "common/cmd_fields.hpp"
#include "eth_active_lifs.hpp"
#include "eth_pstate.hpp"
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
constexpr size_t DRV_DRIVER_VER_STR = 172;
constexpr size_t DRV_IDENTITY_SIZE = 204;
// The driver-identity area of the record that a device reset clears.
constexpr size_t PSTATE_DRIVER_AREA = offsetof(ethdev_pstate_v1_s, os_type);
constexpr size_t PSTATE_DRIVER_AREA_END = offsetof(ethdev_pstate_v1_s, active_lif_set);

constexpr uint8_t IDENTITY_VERSION = 1;
constexpr uint32_t HOST_PF_MCAST_FILTERS_HELD = 5;
constexpr uint16_t LIF_IDENTITY_WORD_20 = 128;
constexpr uint32_t MGMT_FRAME_SIZE = 1500;
constexpr uint32_t MIN_FRAME_SIZE = 64;
constexpr uint32_t CPU_MAX_FRAME_SIZE = 9396;
constexpr uint32_t MAX_FRAME_SIZE = 9212;

// The RDMA block of the LIF identity: its fixed bytes, then five queue
// records of {type, 3 zero bytes, count, first queue}.
constexpr size_t RDMA_BLOCK = 392;
constexpr uint8_t rdma_fixed_head[] = {1, 11, 17};
constexpr uint8_t rdma_fixed_tail[] = {11, 6, 3, 6, 5};
constexpr size_t RDMA_QUEUES = 424;
constexpr size_t RDMA_QUEUE_REC = 12;

bool
is_mgmt_type (EthDevType_s type)
{
    return type == ETH_HOST_MGMT || type == ETH_MNIC_INTERNAL_MGMT;
}

}    // namespace

status_code_t
Eth::_CmdIdentify (void *cmd, void *req_data, void *comp, void *resp_data)
{
    const uint8_t opcode = static_cast<vorta_dev_cmd *>(cmd)->opcode;
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(opcode));
    if (upgrade_quiesced) {
        NIC_LOG_ERR("{}: {} failed, upgrade in progress", Name(), opcode_to_str(opcode));
        return VORTA_RC_ERROR;
    }

    // The strings end inside the area whatever the driver wrote.
    auto *drv = static_cast<uint8_t *>(req_data);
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
    memcpy(reinterpret_cast<uint8_t *>(dev_pstate) + PSTATE_DRIVER_AREA, drv, DRV_IDENTITY_SIZE);

    if (spec->eth_type == ETH_HOST) {
        NotifyDriverStatus(0, dev_pstate->driver_ver_str);
    }

    uint32_t coal_mul = 0, coal_div = 0;
    intr_coal_get_params(&coal_mul, &coal_div);
    memset(resp_data, 0, VORTA_DEV_CMD_DATA_SIZE);
    rec_put<uint8_t>(resp_data, 4, IDENTITY_VERSION);
    rec_put<uint32_t>(resp_data, 8, spec->lif_count);
    rec_put<uint32_t>(resp_data, 12, spec->intr_count);
    rec_put<uint32_t>(resp_data, 16, spec->rdma_pid_count ? spec->rdma_pid_count : 1);
    rec_put<uint32_t>(resp_data, 20, coal_mul);
    rec_put<uint32_t>(resp_data, 24, coal_div);
    rec_put<uint32_t>(resp_data, 28, spec->eq_count);
    static_cast<vorta_dev_cmd_comp *>(comp)->ver = IDENTITY_VERSION;
    return VORTA_RC_SUCCESS;
}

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
        active_lif_remove(dev_pstate, uint16_t(id));
    }
    if (upgrade_quiesced && dev_pstate->active_lif_set_count == 0) {
        SetFwStatus(false, false);
        upgrade_quiesced = false;
    }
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
    if (dev_api == nullptr) {
        return VORTA_RC_EAGAIN;
    }
    uint32_t ucast = 0, mcast = 0;
    dev_api->lif_get_max_filters(&ucast, &mcast);
    if (spec->eth_type == ETH_HOST && !spec->vf) {
        mcast -= HOST_PF_MCAST_FILTERS_HELD;
    }
    uint32_t max_frame = MGMT_FRAME_SIZE;
    if (!is_mgmt_type(spec->eth_type)) {
        const uint32_t mtu = spec->mtu      ? spec->mtu
                             : spec->eth_type == ETH_MNIC_CPU ? CPU_MAX_FRAME_SIZE
                                                              : MAX_FRAME_SIZE;
        max_frame = mtu - dev_api->max_encap_hdr_len();
    }

    memset(resp_data, 0, VORTA_DEV_CMD_DATA_SIZE);
    rec_put<uint64_t>(resp_data, 0, spec->enable_rdma ? 0x3 : 0x1);
    rec_put<uint8_t>(resp_data, 8, IDENTITY_VERSION);
    rec_put<uint32_t>(resp_data, 12, ucast);
    rec_put<uint32_t>(resp_data, 16, mcast);
    rec_put<uint16_t>(resp_data, 20, LIF_IDENTITY_WORD_20);
    rec_put<uint32_t>(resp_data, 22, is_mgmt_type(spec->eth_type) ? MGMT_FRAME_SIZE : MIN_FRAME_SIZE);
    rec_put<uint32_t>(resp_data, 26, max_frame);
    // Queue counts by type: admin, notify, receive, transmit, then type 4.
    const uint32_t queues[] = {1, 1, spec->rxq_count, spec->txq_count, 0};
    for (size_t i = 0; i < std::size(queues); i++) {
        rec_put<uint32_t>(resp_data, 176 + 4 * i, queues[i]);
    }

    if (spec->enable_rdma) {
        auto *rdma = static_cast<uint8_t *>(resp_data) + RDMA_BLOCK;
        memcpy(rdma, rdma_fixed_head, sizeof(rdma_fixed_head));
        rec_put<uint32_t>(rdma, 4, spec->rdma_pte_count);
        rec_put<uint32_t>(rdma, 8, spec->rdma_key_count);
        rec_put<uint32_t>(rdma, 12, spec->rdma_ah_count);
        memcpy(rdma + 16, rdma_fixed_tail, sizeof(rdma_fixed_tail));
        rec_put<uint8_t>(rdma, 21, uint8_t(spec->rdma_num_dcqcn_profiles));
        const struct {
            uint8_t qtype;
            uint32_t count;
            uint32_t first;
        } rdma_queues[] = {
            {2, spec->rdma_adminq_count, spec->adminq_count},
            {3, spec->rdma_sq_count, 0},
            {4, spec->rdma_rq_count, 0},
            {5, spec->rdma_cq_count, 0},
            {6, spec->rdma_eq_count, 0},
        };
        auto *rec = static_cast<uint8_t *>(resp_data) + RDMA_QUEUES;
        for (const auto &q : rdma_queues) {
            rec_put<uint8_t>(rec, 0, q.qtype);
            rec_put<uint32_t>(rec, 4, q.count);
            rec_put<uint32_t>(rec, 8, q.first);
            rec += RDMA_QUEUE_REC;
        }
    }
    static_cast<vorta_dev_cmd_comp *>(comp)->ver = IDENTITY_VERSION;
    return VORTA_RC_SUCCESS;
}
