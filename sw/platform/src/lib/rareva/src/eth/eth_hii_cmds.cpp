// The HII commands: the host's UEFI configuration reads and sets the
// card's out-of-band enable, UID LED and the device's management VLAN. A
// network-managed card keeps its out-of-band state. Until the device
// manager has an HII object the commands are not supported.
#include <cstring>
#include <iterator>

#include "common/cmd_fields.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth.hpp"
#include "rareva/hii_if.hpp"
#include "rareva/logger.hpp"

HiiIf::~HiiIf() = default;

namespace {

// The host sends these numbers in the command's ver byte. They also index the name table in
// hii_attr_to_str, so a new attribute needs its name added at the same position.
enum hii_attr : uint8_t {
    HII_ATTR_OOB_EN = 0,
    HII_ATTR_UID_LED = 1,
    HII_ATTR_VLAN = 2,
};

const char *
hii_attr_to_str (uint8_t attr)
{
    static const char *const names[] = {"VORTA_HII_ATTR_OOB_EN", "VORTA_HII_ATTR_UID_LED",
                                        "VORTA_HII_ATTR_VLAN"};
    // An attribute past the end of the table gets the unknown name, so the handlers can log the
    // host's byte before they check it. 2 gives the VLAN name, 3 the unknown one.
    return attr < std::size(names) ? names[attr] : "VORTA_HII_ATTR_UNKNOWN";
}

// Null stands both for a device without a host and for a host without an HII object. The error is
// logged here, so the handlers just turn null into VORTA_RC_ENOSUPP.
HiiIf *
hii_of (DeviceHost *host, const char *dev)
{
    HiiIf *hii = host ? host->Hii() : nullptr;
    if (hii == nullptr) {
        NIC_LOG_ERR("{}: HII is not available", dev);
    }
    return hii;
}

// A network-managed card's out-of-band state is the network's.
bool
oob_change_refused (DeviceHost *host, const char *dev, HiiIf *hii, bool wanted)
{
    // Only a change is refused. On a network-managed card whose OOB is on, a request for on passes
    // and a request for off does not, so a host may send back the state it has read.
    if (!card_host_managed(host) && hii->GetOobEn() != wanted) {
        NIC_LOG_ERR("{}: Oob state cannot be modified in N/W mode", dev);
        return true;
    }
    return false;
}

// Folds every SDK failure into the one general error code; the host does not learn which failure
// it was.
status_code_t
hii_status (sdk::sdk_ret_t ret)
{
    return ret == sdk::SDK_RET_OK ? VORTA_RC_SUCCESS : VORTA_RC_ERROR;
}

}    // namespace

// Answers with a record at fixed offsets: version 1 in byte 0, OOB in 1, LED in 2, VLAN enable in
// 3, VLAN id from 4 and the capabilities from 8.
status_code_t
Eth::_CmdHiiIdentify (void *cmd, void *, void *, void *resp_data)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    NIC_LOG_INFO("{}: {} ver: {}", Name(), opcode_to_str(c->opcode), c->ver);
    HiiIf *hii = hii_of(host, Name());
    if (hii == nullptr) {
        return VORTA_RC_ENOSUPP;
    }
    // Bytes 6 and 7 and everything after the capabilities are not written below, so the clearing
    // is what makes them read as zero. It comes after the HII check, which leaves the response
    // untouched on failure.
    memset(resp_data, 0, VORTA_DEV_CMD_DATA_SIZE);
    const uint8_t oob = hii->GetOobEn(), led = hii->GetLedStatus();
    // The VLAN settings are looked up by the device's name, while the OOB and LED calls take no
    // device.
    const uint8_t vlan_en = hii->GetVlanEn(spec->name);
    const uint16_t vlan = hii->GetVlan(spec->name);
    const uint32_t caps = hii->Capabilities();
    rec_put<uint8_t>(resp_data, 0, 1);
    rec_put<uint8_t>(resp_data, 1, oob);
    rec_put<uint8_t>(resp_data, 2, led);
    rec_put<uint8_t>(resp_data, 3, vlan_en);
    rec_put<uint16_t>(resp_data, 4, vlan);
    rec_put<uint32_t>(resp_data, 8, caps);
    NIC_LOG_DEBUG("{}: ver: {} oob_en: {} uid_led_on: {} vlan_en: {} vlan: {} capabilities: {}",
                  Name(), 1, oob, led, vlan_en, vlan, caps);
    return VORTA_RC_SUCCESS;
}

// Returns one attribute in the completion, with its value from byte 4.
status_code_t
Eth::_CmdHiiGetAttr (void *cmd, void *, void *comp, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    const uint8_t attr = c->ver;
    NIC_LOG_INFO("{}: {} attr: {}", Name(), opcode_to_str(c->opcode), hii_attr_to_str(attr));
    HiiIf *hii = hii_of(host, Name());
    if (hii == nullptr) {
        return VORTA_RC_ENOSUPP;
    }
    // Cleared before the switch, so an unknown attribute also leaves a zeroed completion and no
    // old bytes reach the host.
    memset(comp, 0, sizeof(vorta_dev_cmd_comp));
    switch (attr) {
    case HII_ATTR_OOB_EN:
        rec_put<uint8_t>(comp, 4, hii->GetOobEn());
        return VORTA_RC_SUCCESS;
    case HII_ATTR_UID_LED:
        rec_put<uint8_t>(comp, 4, hii->GetLedStatus());
        return VORTA_RC_SUCCESS;
    case HII_ATTR_VLAN:
        rec_put<uint8_t>(comp, 4, hii->GetVlanEn(spec->name));
        // The id sits at byte 6 because byte 4 holds the enable flag; byte 5 stays zero.
        rec_put<uint16_t>(comp, 6, hii->GetVlan(spec->name));
        return VORTA_RC_SUCCESS;
    default:
        NIC_LOG_ERR("{}: Unknown attribute: {}", Name(), attr);
        return VORTA_RC_EINVAL;
    }
}

status_code_t
Eth::_CmdHiiSetAttr (void *cmd, void *, void *, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    const uint8_t attr = c->ver;
    // Any nonzero byte means on. Both value fields are read before the attribute is known, and the
    // VLAN id is used by the VLAN attribute alone.
    const bool on = rec_get<uint8_t>(cmd, 2) != 0;
    const uint16_t vlan = rec_get<uint16_t>(cmd, 4);
    NIC_LOG_INFO("{}: {} attr: {}", Name(), opcode_to_str(c->opcode), hii_attr_to_str(attr));
    HiiIf *hii = hii_of(host, Name());
    if (hii == nullptr) {
        return VORTA_RC_ENOSUPP;
    }
    switch (attr) {
    case HII_ATTR_UID_LED:
        NIC_LOG_DEBUG("{}: Setting HII UID led {}", Name(), on ? "On" : "Off");
        return hii_status(hii->SetLedStatus(on));
    case HII_ATTR_VLAN:
        NIC_LOG_DEBUG("{}: Setting HII vlan_en {} vlan {}", Name(), on, vlan);
        return hii_status(hii->SetVlanCfg(spec->name, on, vlan));
    case HII_ATTR_OOB_EN:
        // The check has to come before SetOobEn, since it compares the wanted state with the one
        // still in force.
        if (oob_change_refused(host, Name(), hii, on)) {
            return VORTA_RC_EPERM;
        }
        NIC_LOG_DEBUG("{}: Setting HII oob_en {}", Name(), on);
        return hii_status(hii->SetOobEn(on));
    default:
        NIC_LOG_ERR("{}: Unknown attribute: {}", Name(), attr);
        return VORTA_RC_EINVAL;
    }
}

status_code_t
Eth::_CmdHiiInit (void *cmd, void *, void *, void *)
{
    auto *c = static_cast<vorta_dev_cmd *>(cmd);
    // The OOB flag travels in the ver byte. The LED, VLAN enable and VLAN id follow at 2, 3 and 4,
    // the same offsets as in the identify reply.
    const bool oob = c->ver != 0;
    const bool led = rec_get<uint8_t>(cmd, 2) != 0;
    const bool vlan_en = rec_get<uint8_t>(cmd, 3) != 0;
    const uint16_t vlan = rec_get<uint16_t>(cmd, 4);
    NIC_LOG_INFO("{}: {} oob_en: {} uid_led_on: {} vlan_en: {} vlan: {}", Name(),
                 opcode_to_str(c->opcode), oob, led, vlan_en, vlan);
    HiiIf *hii = hii_of(host, Name());
    if (hii == nullptr) {
        return VORTA_RC_ENOSUPP;
    }
    // Checked before the first setter, so a refused init leaves the LED and the VLAN as they were
    // too.
    if (oob_change_refused(host, Name(), hii, oob)) {
        return VORTA_RC_EPERM;
    }
    // The setters run in the order OOB, LED, VLAN, and the first failure stops the chain. Settings
    // made before it are not rolled back.
    if (hii->SetOobEn(oob) != sdk::SDK_RET_OK || hii->SetLedStatus(led) != sdk::SDK_RET_OK ||
        hii->SetVlanCfg(spec->name, vlan_en, vlan) != sdk::SDK_RET_OK) {
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
Eth::_CmdHiiReset (void *cmd, void *, void *, void *)
{
    NIC_LOG_INFO("{}: {}", Name(), opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode));
    HiiIf *hii = hii_of(host, Name());
    if (hii == nullptr) {
        return VORTA_RC_ENOSUPP;
    }
    // A reset counts as a request for the default OOB state. If that differs from the present
    // state on a network-managed card, the whole reset is refused, not just its OOB part.
    if (oob_change_refused(host, Name(), hii, hii->DefaultOobEn())) {
        return VORTA_RC_EPERM;
    }
    return hii_status(hii->Reset());
}
