// VF_GETATTR and VF_SETATTR, served by a PF for one of its VFs, and the VF
// attributes each VF device keeps: trust, MAC, link state, VLAN, maximum
// rate and the host address of its statistics.
#include <cstring>

#include "common/cmd_fields.hpp"
#include "eth_lif_mac.hpp"
#include "common/host_addr.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"

namespace {

// The attribute numbers as they stand in the command. VFCmdTarget hands on the raw byte, so a
// number outside this list reaches the default case of the handlers and gives VORTA_RC_EINVAL.
enum vf_attr : uint8_t {
    VF_ATTR_SPOOFCHK = 1,
    VF_ATTR_TRUST = 2,
    VF_ATTR_MAC = 3,
    VF_ATTR_LINKSTATE = 4,
    VF_ATTR_VLAN = 5,
    VF_ATTR_RATE = 6,
    VF_ATTR_STATSADDR = 7,
};

// Byte offset of the 16-bit VF index, the same in the command and in the completion.
constexpr size_t VF_INDEX = 2;
// Byte offset of the attribute's value: in the command for VF_SETATTR, in the completion for
// VF_GETATTR.
constexpr size_t VF_VALUE = 4;

// The proxy admin state a VF link state asks for: auto, up, else down.
uint8_t
vf_link_admin_state (uint8_t state)
{
    switch (state) {
    case VF_LINK_STATUS_AUTO:
        return LIF_ADMIN_STATE_AUTO;
    case VF_LINK_STATUS_UP:
        return LIF_ADMIN_STATE_UP;
    // Values that are neither auto nor up are not refused; they take the link down.
    default:
        return LIF_ADMIN_STATE_DOWN;
    }
}

}    // namespace

uint8_t
Eth::GetVFTrust (void)
{
    NIC_LOG_DEBUG("{}: Get VF trust {}", Name(), vf_attrs.vf_trust);
    return vf_attrs.vf_trust;
}

uint8_t
Eth::GetVFLinkState (void)
{
    NIC_LOG_DEBUG("{}: Get VF link state {}", Name(), vf_attrs.vf_link_state);
    return vf_attrs.vf_link_state;
}

// A stored MAC of zero means that none was set, and the spec's MAC is reported instead. The
// caller's buffer must hold six bytes.
void
Eth::GetVFMac (uint8_t mac[6])
{
    const uint64_t value = vf_attrs.vf_mac ? vf_attrs.vf_mac : spec->mac_addr;
    mac_to_bytes(value, mac);
    NIC_LOG_DEBUG("{}: Get VF mac {}", Name(), mac_bytes_text(mac));
}

void
Eth::SetVFTrust (uint8_t t)
{
    NIC_LOG_DEBUG("{}: Set VF trust {}", Name(), t);
    // The device's own trust field and the attribute that GetVFTrust reports are set together, so
    // they cannot drift apart here.
    trust = vf_attrs.vf_trust = t;
}

// The MAC goes to the VF's first LIF and is recorded only once that LIF has taken it, so after a
// failure GetVFMac still reports the earlier one.
status_code_t
Eth::SetVFMac (uint8_t *mac)
{
    EthLif *lif = GetLifByIndex(0);
    if (lif == nullptr) {
        NIC_LOG_ERR("{}: no lif found", Name());
        return VORTA_RC_ENOENT;
    }
    NIC_LOG_DEBUG("{}: Set VF mac {}", Name(), mac_bytes_text(mac));
    status_code_t status = lif->SetStationMac(mac);
    if (status == VORTA_RC_SUCCESS) {
        uint64_t value = 0;
        // The first byte ends up highest: 02:11:22:33:44:55 becomes 0x021122334455.
        for (int i = 0; i < 6; i++) {
            value = (value << 8) | mac[i];
        }
        vf_attrs.vf_mac = value;
    }
    return status;
}

// The LIF gets the mapped admin state, while vf_attrs keeps the state as requested. GetVFLinkState
// therefore returns what was asked for, even a value that was mapped to down.
status_code_t
Eth::SetVFLinkState (uint8_t state)
{
    EthLif *lif = GetLifByIndex(0);
    if (lif == nullptr) {
        NIC_LOG_ERR("{}: no lif found", Name());
        return VORTA_RC_ENOENT;
    }
    NIC_LOG_DEBUG("{}: Set VF link state {}", Name(), state);
    status_code_t status = lif->SetProxyAdminState(vf_link_admin_state(state));
    if (status == VORTA_RC_SUCCESS) {
        vf_attrs.vf_link_state = state;
    }
    return status;
}

// The rate is recorded only after the first LIF accepts it, so a refused rate never shows up in
// VF_GETATTR.
status_code_t
Eth::SetVFMaxRate (uint32_t rate)
{
    EthLif *lif = GetLifByIndex(0);
    if (lif == nullptr) {
        NIC_LOG_ERR("{}: no lif found", Name());
        return VORTA_RC_ENOENT;
    }
    NIC_LOG_DEBUG("{}: Set VF max rate {}", Name(), rate);
    status_code_t status = lif->SetMaxTxRate(rate);
    if (status == VORTA_RC_SUCCESS) {
        vf_attrs.vf_max_rate = rate;
    }
    return status;
}

// The common start of both handlers: it decodes attribute and index, finds the VF device and
// echoes both fields into the completion. On null the completion is left untouched, but attr and
// index are set.
Eth *
Eth::VFCmdTarget (void *cmd, void *comp, uint8_t *attr, uint16_t *index)
{
    // These commands carry the attribute number in the header's version byte.
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    *attr = c->ver;
    *index = rec_get<uint16_t>(cmd, VF_INDEX);
    NIC_LOG_DEBUG("{}: {}: vf index {} attr {}", Name(), opcode_to_str(c->opcode), *index,
                  vf_attr_to_str(*attr));
    Eth *vf = GetVFDev(*index);
    if (vf == nullptr) {
        NIC_LOG_ERR("{}: vif index {} not found", Name(), *index);
        return nullptr;
    }
    // The attribute goes into byte 1 and the index into bytes 2 and 3, clear of the value that
    // starts at byte 4.
    rec_put<uint8_t>(comp, 1, *attr);
    rec_put<uint16_t>(comp, VF_INDEX, *index);
    return vf;
}

// Runs on the PF's device, but the values are read from vf, the VF's own device.
status_code_t
Eth::_CmdVFGetAttr (void *cmd, void *, void *comp, void *)
{
    uint8_t attr;
    uint16_t index;
    Eth *vf = VFCmdTarget(cmd, comp, &attr, &index);
    if (vf == nullptr) {
        return VORTA_RC_VF_NOT_FOUND;
    }
    // Points into the completion: a MAC fills bytes 4 to 9, a statistics address bytes 4 to 11.
    auto *value = static_cast<uint8_t *>(comp) + VF_VALUE;
    switch (attr) {
    case VF_ATTR_SPOOFCHK:
    case VF_ATTR_VLAN:
        return VORTA_RC_ENOSUPP;
    case VF_ATTR_TRUST:
        *value = vf->GetVFTrust();
        return VORTA_RC_SUCCESS;
    case VF_ATTR_MAC:
        vf->GetVFMac(value);
        return VORTA_RC_SUCCESS;
    case VF_ATTR_LINKSTATE:
        *value = vf->GetVFLinkState();
        return VORTA_RC_SUCCESS;
    case VF_ATTR_RATE:
        NIC_LOG_DEBUG("{}: Get VF max rate {}", vf->Name(), vf->GetVFMaxRate());
        rec_put<uint32_t>(comp, VF_VALUE, vf->GetVFMaxRate());
        return VORTA_RC_SUCCESS;
    case VF_ATTR_STATSADDR:
        NIC_LOG_DEBUG("{}: Get VF stats_pa {}", Name(), vf->vf_attrs.vf_stats_pa);
        rec_put<uint64_t>(comp, VF_VALUE, vf->vf_attrs.vf_stats_pa);
        return VORTA_RC_SUCCESS;
    default:
        NIC_LOG_ERR("[{}:{}] {}: vif index {} attr {} not found", "_CmdVFGetAttr", __LINE__,
                    Name(), index, attr);
        return VORTA_RC_EINVAL;
    }
}

// Runs on the PF's device; the LIF-backed setters return their own status, which becomes the
// command's.
status_code_t
Eth::_CmdVFSetAttr (void *cmd, void *, void *comp, void *)
{
    uint8_t attr;
    uint16_t index;
    Eth *vf = VFCmdTarget(cmd, comp, &attr, &index);
    if (vf == nullptr) {
        return VORTA_RC_VF_NOT_FOUND;
    }
    // Here the value is read from the command, whereas VF_GETATTR writes it to the completion.
    auto *value = static_cast<uint8_t *>(cmd) + VF_VALUE;
    switch (attr) {
    case VF_ATTR_SPOOFCHK:
        return VORTA_RC_ENOSUPP;
    case VF_ATTR_TRUST:
        vf->SetVFTrust(*value);
        return VORTA_RC_SUCCESS;
    case VF_ATTR_MAC:
        return vf->SetVFMac(value);
    case VF_ATTR_LINKSTATE:
        return vf->SetVFLinkState(*value);
    case VF_ATTR_VLAN:
        // A VF VLAN is not carried out: only "none" is accepted.
        return rec_get<uint16_t>(cmd, VF_VALUE) == 0 ? VORTA_RC_SUCCESS : VORTA_RC_ENOSUPP;
    case VF_ATTR_RATE:
        return vf->SetVFMaxRate(rec_get<uint32_t>(cmd, VF_VALUE));
    case VF_ATTR_STATSADDR: {
        const uint64_t stats_pa = rec_get<uint64_t>(cmd, VF_VALUE);
        // The address becomes a copy target twice a second.
        if (!host_addr_fits(stats_pa)) {
            NIC_LOG_ERR("{}: VF stats_pa {:#x} is not a host address", Name(), stats_pa);
            return VORTA_RC_EINVAL;
        }
        NIC_LOG_DEBUG("{}: Set VF stats_pa {}", Name(), stats_pa);
        // The address is kept twice: in the VF's attributes, where VF_GETATTR reads it, and in
        // this PF's vf_stats_map under the VF index. Address zero removes the map entry, so the
        // map holds only VFs with an address.
        vf->vf_attrs.vf_stats_pa = stats_pa;
        if (stats_pa != 0) {
            vf_stats_map[index] = stats_pa;
        } else {
            vf_stats_map.erase(index);
        }
        // This comes after the map has changed, so the timer is updated against the new set of
        // VFs.
        UpdateVFStatsTimer();
        return VORTA_RC_SUCCESS;
    }
    default:
        NIC_LOG_ERR("[{}:{}] {}: vif index {} attr {} not found", "_CmdVFSetAttr", __LINE__,
                    Name(), index, attr);
        return VORTA_RC_EINVAL;
    }
}
