// The QoS commands: the driver defines, updates, deletes and reads the
// card's QoS classes (groups 0 to 6) through the device API, clears their
// statistics and resets the uplink's QoS to link pause.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/cmd_fields.hpp"
#include "rareva/eth.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"
#include "sdk/platform/devapi/devapi.hpp"

using sdk::platform::qos_class_info_s;

namespace {

// The 256-byte class record of QOS_CLASS_INIT, UPDATE and IDENTIFY.
constexpr size_t QOS_FLAGS = 0;
constexpr size_t QOS_SCHED_TYPE = 1;
constexpr size_t QOS_CLASS_TYPE = 2;
constexpr size_t QOS_PAUSE_TYPE = 3;
constexpr size_t QOS_NAME = 4;
constexpr size_t QOS_NAME_LEN = 32;
constexpr size_t QOS_MTU = 36;
constexpr size_t QOS_PFC_COS = 40;
// Eight bytes, 41 to 48, that hold a 64-bit rate limit for strict scheduling or a one-byte weight
// otherwise.
constexpr size_t QOS_SCHED_VALUE = 41;
constexpr size_t QOS_MARKING = 49;
// One byte with two meanings: the PCP value, or for a DSCP class the number of entries that start
// at byte 51.
constexpr size_t QOS_PCP_OR_NDSCP = 50;
constexpr size_t QOS_DSCP = 51;
constexpr size_t QOS_RECORD_SIZE = 256;
// Byte offset of the first class record in the identity data, not a count. Group g starts at 64 +
// 256 * g, so group 2 is at byte 576.
constexpr size_t QOS_IDENTITY_RECORDS = 64;

constexpr uint8_t QOS_F_EXISTS = 0x01;
constexpr uint8_t QOS_F_NO_DROP = 0x02;
// Indexed by marking slot: slot 0 uses 0x04 and slot 1 uses 0x08, and both share the single value
// byte at QOS_MARKING.
constexpr uint8_t QOS_F_MARKING[2] = {0x04, 0x08};
constexpr uint8_t QOS_F_NON_DISRUPTIVE = 0x10;
constexpr uint8_t QOS_PCP_MATCH_ALL = 0xFF;
constexpr uint8_t QOS_RESET_ALL = 255;
constexpr uint8_t PAUSE_LINK = 1;
// The pause type is the low four bits of the port's pause_type; the high bits have to survive a
// change.
constexpr uint8_t PAUSE_TYPE_MASK = 0x0F;

// True means the command must stop; the handlers then answer VORTA_RC_EAGAIN before they touch the
// device API.
bool
no_api (Eth *dev, sdk::platform::devapi *api)
{
    if (api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", dev->Name());
        return true;
    }
    return false;
}

// The class information of a record; false for a DSCP list longer than a
// class can hold.
bool
parse_class (const uint8_t *rec, uint8_t group, bool with_match, qos_class_info_s *info)
{
    *info = {};
    const uint8_t flags = rec[QOS_FLAGS];
    info->group = group;
    info->mtu = rec_get<uint32_t>(rec, QOS_MTU);
    info->class_type = rec[QOS_CLASS_TYPE];
    // Without with_match the PCP and DSCP fields stay zero from the reset above, whatever the
    // record holds. Updates of group 0 are parsed this way.
    if (with_match && info->class_type == sdk::platform::QOS_CLASS_TYPE_PCP) {
        info->dot1q_pcp = rec[QOS_PCP_OR_NDSCP];
    } else if (with_match && info->class_type == sdk::platform::QOS_CLASS_TYPE_DSCP) {
        info->ndscp = rec[QOS_PCP_OR_NDSCP];
        // The count comes from the driver and sets the length of the copy below, so it is checked
        // first to keep the copy inside ip_dscp.
        if (info->ndscp > sdk::platform::QOS_MAX_DSCP_VALS) {
            return false;
        }
        memcpy(info->ip_dscp, rec + QOS_DSCP, info->ndscp);
    }
    const uint8_t pause = rec[QOS_PAUSE_TYPE];
    // Only 1 and 2 pass through; a 3, for example, is stored as 0 and not refused.
    info->pause_type = (pause == 1 || pause == 2) ? pause : 0;
    info->pfc_cos = rec[QOS_PFC_COS];
    info->sched_type = rec[QOS_SCHED_TYPE];
    // The scheduler type decides how the bytes from 41 are read: all eight for strict, the first
    // alone for DWRR. Any other type leaves the rate and weight at zero.
    if (info->sched_type == sdk::platform::QOS_SCHED_TYPE_STRICT) {
        info->strict_rate_limit = rec_get<uint64_t>(rec, QOS_SCHED_VALUE);
    } else if (info->sched_type == sdk::platform::QOS_SCHED_TYPE_DWRR) {
        info->dwrr_weight = rec[QOS_SCHED_VALUE];
    }
    for (int m = 0; m < 2; m++) {
        if (flags & QOS_F_MARKING[m]) {
            info->marking[m].value = rec[QOS_MARKING];
        }
    }
    info->no_drop = (flags & QOS_F_NO_DROP) != 0;
    return true;
}

// The record must be zeroed by the caller, since the marking and DSCP bytes are written only when
// the class has them and the rate or weight may fill only part of its field.
void
write_class (const qos_class_info_s &info, uint8_t *rec)
{
    // A record written here always carries the exists bit, while a group that was skipped keeps
    // zero flags. That is how the two differ in the identity data.
    uint8_t flags = QOS_F_EXISTS;
    rec[QOS_SCHED_TYPE] = info.sched_type;
    rec[QOS_CLASS_TYPE] = info.class_type;
    // At most 31 characters and a terminator fit; a longer name is cut.
    snprintf(reinterpret_cast<char *>(rec + QOS_NAME), QOS_NAME_LEN, "%s",
             Eth::qos_class_to_str(info.group));
    rec_put<uint32_t>(rec, QOS_MTU, info.mtu);
    rec[QOS_PFC_COS] = info.pfc_cos;
    if (info.sched_type == sdk::platform::QOS_SCHED_TYPE_STRICT) {
        rec_put<uint64_t>(rec, QOS_SCHED_VALUE, info.strict_rate_limit);
    } else {
        rec[QOS_SCHED_VALUE] = info.dwrr_weight;
    }
    // Both slots write the same value byte, so when both are valid the value of slot 1 is the one
    // that stays, with both flag bits set.
    for (int m = 0; m < 2; m++) {
        if (info.marking[m].valid) {
            rec[QOS_MARKING] = info.marking[m].value;
            flags |= QOS_F_MARKING[m];
        }
    }
    if (info.no_drop) {
        flags |= QOS_F_NO_DROP;
    }
    if (info.class_type == sdk::platform::QOS_CLASS_TYPE_DSCP) {
        // The clamped count is both reported and used as the copy length, so the record never
        // claims more entries than were copied.
        const uint32_t n = std::min(info.ndscp, sdk::platform::QOS_MAX_DSCP_VALS);
        rec[QOS_PCP_OR_NDSCP] = uint8_t(n);
        memcpy(rec + QOS_DSCP, info.ip_dscp, n);
    } else {
        rec[QOS_PCP_OR_NDSCP] = info.dot1q_pcp;
    }
    // Has to follow the branch above, because it overwrites the same byte. A group 0 with class
    // type 0 and PCP 5 first gets 5 there and ends with 0xFF; other groups keep their own value.
    if (info.group == 0 && (info.dot1q_pcp == 0 || info.class_type == 0)) {
        NIC_LOG_DEBUG("Returning do1q_pcp as match-all value (0xFF) for class-default");
        rec[QOS_PCP_OR_NDSCP] = QOS_PCP_MATCH_ALL;
    }
    rec[QOS_FLAGS] = flags;
    NIC_LOG_DEBUG("pause_type: {} no_drop {} flags: {} dot1q_pcp {} class_type {}",
                  info.pause_type, info.no_drop, flags, rec[QOS_PCP_OR_NDSCP], info.class_type);
}

}    // namespace

// Builds the identity in one pass over the groups: the data area is cleared, then each group that
// exists and can be read is written at its fixed place. A missing or unreadable group leaves a
// zero record and does not fail the command.
status_code_t
Eth::_CmdQosIdentify (void *cmd, void *, void *, void *resp_data)
{
    NIC_LOG_DEBUG("{}: {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode));
    if (no_api(this, dev_api)) {
        return VORTA_RC_EAGAIN;
    }
    auto *data = static_cast<uint8_t *>(resp_data);
    memset(data, 0, VORTA_DEV_CMD_DATA_SIZE);
    rec_put<uint16_t>(data, 0, 1);
    for (uint8_t g = 0; g < sdk::platform::QOS_CLASS_MAX; g++) {
        if (dev_api->qos_class_exist(g) != sdk::SDK_RET_OK) {
            NIC_LOG_DEBUG("{}: qos group {} doesn't exist", Name(), g);
            continue;
        }
        qos_class_info_s info{};
        if (dev_api->qos_class_get(g, &info) != sdk::SDK_RET_OK) {
            NIC_LOG_WARN("{}: failed to get qos group {}", Name(), g);
            continue;
        }
        // Set after the read, since write_class takes the name and the group 0 special case from
        // this field.
        info.group = g;
        write_class(info, data + QOS_IDENTITY_RECORDS + QOS_RECORD_SIZE * g);
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdQosInit (void *cmd, void *req_data, void *, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    // The QoS commands carry their group number in the ver field of the command.
    const uint8_t group = c->ver;
    NIC_LOG_DEBUG("{}: {} qos group {}", Name(), opcode_to_str(c->opcode), group);
    if (no_api(this, dev_api)) {
        return VORTA_RC_EAGAIN;
    }
    const auto *rec = static_cast<const uint8_t *>(req_data);
    qos_class_info_s info;
    // A record with too many DSCP values is refused here, before the device API sees any of it.
    if (!parse_class(rec, group, true, &info)) {
        NIC_LOG_ERR("{}: qos group {} has {} dscp values, at most {}", Name(), group,
                    rec[QOS_PCP_OR_NDSCP], sdk::platform::QOS_MAX_DSCP_VALS);
        return VORTA_RC_EINVAL;
    }
    NIC_LOG_DEBUG("group: {} mtu: {} class_type: {} pcp: {} pause_type: {} pfc_cos: {} "
                  "no_drop {} flags: {}",
                  info.group, info.mtu, info.class_type, info.dot1q_pcp, info.pause_type,
                  info.pfc_cos, info.no_drop, rec[QOS_FLAGS]);
    if (dev_api->qos_class_create(&info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to create qos group {}", Name(), group);
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

// Changes an existing class in one of two ways, chosen by a flag in the record: in place through
// qos_class_update, or by deleting the group and creating it again. The group must already exist
// in both cases.
status_code_t
Eth::_CmdQosUpdate (void *cmd, void *req_data, void *, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    const uint8_t group = c->ver;
    NIC_LOG_DEBUG("{}: {} qos group {}", Name(), opcode_to_str(c->opcode), group);
    if (no_api(this, dev_api)) {
        return VORTA_RC_EAGAIN;
    }
    const auto *rec = static_cast<const uint8_t *>(req_data);
    const bool non_disruptive = (rec[QOS_FLAGS] & QOS_F_NON_DISRUPTIVE) != 0;
    if (dev_api->qos_class_exist(group) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: qos group doesn't exist for update {}", Name(), group);
        return VORTA_RC_ERROR;
    }
    // Refused before the group is deleted for its update.
    qos_class_info_s info;
    // Group 0 is parsed without its match fields, so the PCP or DSCP values that the driver sends
    // for it are ignored.
    if (!parse_class(rec, group, group != 0, &info)) {
        NIC_LOG_ERR("{}: qos group {} has {} dscp values, at most {}", Name(), group,
                    rec[QOS_PCP_OR_NDSCP], sdk::platform::QOS_MAX_DSCP_VALS);
        return VORTA_RC_EINVAL;
    }
    // The delete is attempted only for a disruptive update; the short circuit keeps a
    // non-disruptive one from removing the class.
    if (!non_disruptive && dev_api->qos_class_delete(group, false) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to delete qos group for update {}", Name(), group);
        return VORTA_RC_ERROR;
    }
    NIC_LOG_DEBUG("group: {} mtu: {} class_type: {} pcp/ndscp: {}/{} pause_type: {} pfc_cos: {} "
                  "no_drop {} sched_type {} rate-limit/DWRR wt {}/{} flags: {}",
                  info.group, info.mtu, info.class_type, info.dot1q_pcp, info.ndscp,
                  info.pause_type, info.pfc_cos, info.no_drop, info.sched_type,
                  info.strict_rate_limit, info.dwrr_weight, rec[QOS_FLAGS]);
    if (non_disruptive) {
        NIC_LOG_DEBUG("{}: Non-Disruptive update for qos group {}", Name(), group);
        sdk::sdk_ret_t rs = dev_api->qos_class_update(&info);
        if (rs != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: Non-Disruptive Update failed for qos group {}; rs {}", Name(), group,
                        int(rs));
            return VORTA_RC_ERROR;
        }
    } else if (dev_api->qos_class_create(&info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to update qos group {}", Name(), group);
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

// Deletes the one group named in ver. The device-wide reset is a separate command that goes
// through QosDevReset.
status_code_t
Eth::_CmdQosReset (void *cmd, void *, void *, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    const uint8_t group = c->ver;
    NIC_LOG_DEBUG("{}: {} {}", Name(), opcode_to_str(c->opcode), qos_class_to_str(group));
    if (no_api(this, dev_api)) {
        return VORTA_RC_EAGAIN;
    }
    if (dev_api->qos_class_delete(group, true) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to delete qos group {}", Name(), group);
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdQosClearStats (void *cmd, void *, void *, void *)
{
    // Here ver is a bitmap of groups and not a group number, so one command can cover several
    // groups.
    const uint8_t bitmap = static_cast<vorta_dev_cmd *>(cmd)->ver;
    if (no_api(this, dev_api)) {
        return VORTA_RC_EAGAIN;
    }
    if (dev_api->qos_clear_stats(spec->uplink_port_num, bitmap) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to clear qos stats {}, qos_group_bitmap {}", Name(),
                    spec->uplink_port_num, bitmap);
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdQosDevReset (void *, void *, void *, void *)
{
    if (no_api(this, dev_api)) {
        return VORTA_RC_EAGAIN;
    }
    // The device API was checked just above, and QosDevReset relies on that: it uses dev_api
    // without a check of its own.
    status_code_t status = QosDevReset();
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: QosDevReset failed status: {}", Name(), status);
    }
    NIC_LOG_DEBUG("{}: QosDevReset Done", Name());
    return status;
}

// Resets the classes first, then reads the port's configuration afresh and moves it to link pause
// if it is not there already. dev_api must not be null. A failure in the reset or the reading ends
// the work at once; the two pause steps are both tried.
status_code_t
Eth::QosDevReset (void)
{
    NIC_LOG_DEBUG("{}: qos_reset", Name());
    // The management port counts as done without any reset, and is answered before the port object
    // is needed.
    if (spec->eth_type == ETH_HOST_MGMT) {
        NIC_LOG_DEBUG("{}: skipping qos_reset for mgmt port", Name());
        return VORTA_RC_SUCCESS;
    }
    sdk::sdk_ret_t rs = dev_api->qos_reset(QOS_RESET_ALL);
    if (rs != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: qos_reset failed; rs: {}", Name(), int(rs));
        return VORTA_RC_ERROR;
    }
    NIC_LOG_DEBUG("{}: qos_reset done", Name());
    // RefreshPortInfo calls through port, so a missing port has to be caught before it.
    if (port == nullptr) {
        NIC_LOG_ERR("{}: No port object found", Name());
        return VORTA_RC_ERROR;
    }
    // This points into the device's own port_config, which the refresh below fills. The pause type
    // tested afterwards is therefore the port's current one and not a stale copy.
    auto *cfg = reinterpret_cast<sdk::platform::port_config_s *>(port_config);
    rs = RefreshPortInfo();
    if (rs != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("failed to get port config for port {} rs {}", port->port_no(), int(rs));
        return VORTA_RC_ERROR;
    }
    status_code_t status = VORTA_RC_SUCCESS;
    // Only the low four bits are compared and replaced. A pause_type of 0x32 becomes 0x31, while
    // 0x31 already matches and skips both the port and the global setting.
    if ((cfg->pause_type & PAUSE_TYPE_MASK) != PAUSE_LINK) {
        cfg->pause_type = uint8_t((cfg->pause_type & ~PAUSE_TYPE_MASK) | PAUSE_LINK);
        // The driver asked for link pause: a port left as it was must not
        // read as done.
        rs = port->SetPortConfig(cfg);
        if (rs != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("failed to set port config for port {} rs {}", port->port_no(), int(rs));
            status = VORTA_RC_ERROR;
        }
        // Tried even when the port refused its configuration. The result is kept in status apart
        // from rs, so a success here cannot hide the earlier failure.
        rs = dev_api->qos_class_set_global_pause_type(PAUSE_LINK);
        if (rs != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("{}: failed to set global_pause_type to LINK rs {}", Name(), int(rs));
            status = VORTA_RC_ERROR;
        }
    }
    NIC_LOG_DEBUG("{}: reset qos_cfg and pause_type for uplink_port {}", Name(),
                  spec->uplink_port_num);
    return status;
}
