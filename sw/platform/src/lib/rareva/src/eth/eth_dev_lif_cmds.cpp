// The device's side of LIF_INIT and LIF_RESET: the LIF chosen by index,
// the active LIF list of the device record, the port copies and the port
// statistics that LIF 0 of a host device starts and stops.
#include "common/cmd_fields.hpp"
#include "eth_active_lifs.hpp"
#include "eth_pstate.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"

namespace {

// A host device's LIF 0, as the driver's command names it, carries the
// port statistics.
bool
carries_port_stats (const eth_devspec *spec, const vorta_dev_cmd *cmd)
{
    return spec->eth_type == ETH_HOST && cmd->lif_index == 0;
}

// The LIF a LIF_INIT or LIF_RESET addresses, and the index used: an RDMA
// device has one LIF only. Null (after the error line) when there is none.
EthLif *
addressed_lif (Eth *dev, const vorta_dev_cmd *cmd, const char *func, uint16_t *index)
{
    *index = cmd->lif_index;
    if (dev->spec->enable_rdma && cmd->lif_index != 0) {
        NIC_LOG_INFO("{}: Multi-lif not supported on RDMA enabled device", dev->Name());
        *index = 0;
    } else if (cmd->lif_index >= dev->spec->lif_count) {
        NIC_LOG_ERR("{}: bad lif index {}", dev->Name(), cmd->lif_index);
        return nullptr;
    }
    EthLif *lif = dev->GetLifByIndex(*index);
    if (lif == nullptr) {
        NIC_LOG_ERR("[{}:{}] {}: Unable to find lif {}", func, __LINE__, dev->Name(),
                    dev->dev_resources.lif_base + *index);
    }
    return lif;
}

}    // namespace

status_code_t
Eth::_CmdLifInit (void *cmd, void *req_data, void *comp, void *resp_data)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    NIC_LOG_DEBUG("{}: {}: index {}", Name(), opcode_to_str(c->opcode), c->lif_index);
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", Name());
        return VORTA_RC_EAGAIN;
    }
    uint16_t index;
    EthLif *lif = addressed_lif(this, c, "_CmdLifInit", &index);
    if (lif == nullptr) {
        return VORTA_RC_ERROR;
    }
    rec_put<uint16_t>(comp, 2, index);

    status_code_t status = lif->CmdInit(cmd, req_data, comp, resp_data);
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Failed to initialize lif, status {}", Name(), status);
        return status;
    }
    if (!active_lif_add(dev_pstate, uint16_t(lif->res->lif_id))) {
        NIC_LOG_ERR("{}: active lif list full, lif {} not listed", Name(), lif->res->lif_id);
    }
    NIC_LOG_DEBUG("{}: active_lif_cnt: {}", Name(), uint16_t(dev_pstate->active_lif_set_count));

    if (port == nullptr) {
        NIC_LOG_ERR("{}: No port object found", Name());
        return VORTA_RC_ERROR;
    }
    sdk::sdk_ret_t ret = RefreshPortInfo();
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Unable to get port config and status {}", Name(), int(ret));
        return VORTA_RC_ERROR;
    }
    if (carries_port_stats(spec, c) && dev_pstate->host_port_mac_stats_addr != 0) {
        NIC_LOG_INFO("{}: port{}: Starting stats update to host_port_mac_stats_addr {:#x} "
                     "host_port_pb_stats_addr {:#x}",
                     Name(), spec->uplink_port_num, uint64_t(dev_pstate->host_port_mac_stats_addr),
                     uint64_t(dev_pstate->host_port_pb_stats_addr));
        StartPortStats();
    }
    PortConfigUpdate(false);
    PortStatusUpdate(false);
    // The new LIF's link state starts from the port as it is now.
    lif->LinkEventHandler(reinterpret_cast<sdk::platform::port_status_s *>(port_status));
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdLifReset (void *cmd, void *, void *, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    NIC_LOG_DEBUG("{}: {}: index {}", Name(), opcode_to_str(c->opcode), c->lif_index);
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", Name());
        return VORTA_RC_EAGAIN;
    }
    uint16_t index;
    EthLif *lif = addressed_lif(this, c, "_CmdLifReset", &index);
    if (lif == nullptr) {
        return VORTA_RC_ERROR;
    }
    if (carries_port_stats(spec, c) && dev_pstate->host_port_mac_stats_addr != 0) {
        NIC_LOG_INFO("{}: port{}: Stopping stats update", Name(), spec->uplink_port_num);
        StopPortStats();
    }
    ev_timer_stop(loop, &vf_stats_timer);

    status_code_t status = lif->Reset();
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_DEBUG("{}: LIF reset failed !", Name());
    }
    active_lif_remove(dev_pstate, uint16_t(lif->res->lif_id));
    NIC_LOG_DEBUG("{}: active_lif_cnt: {}", Name(), uint16_t(dev_pstate->active_lif_set_count));
    return status;
}
