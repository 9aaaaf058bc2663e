// Receive filters of a LIF: MAC, VLAN and MAC-VLAN filters programmed
// through the device API under ids of the process-wide filter allocator,
// the VF VLAN filters deferred until LIF_INIT, the LLDP and CDP filters,
// and the receive mode.
#include <cstring>
#include <iterator>

#include "eth_lif_mac.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/lib/indexer/indexer.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace {

// The group bit is the lowest bit of the first byte on the wire. With that byte held in bits 40 to
// 47 of the number it becomes bit 40, so 0x01000ccccccc counts as a group address.
constexpr uint64_t MAC_GROUP_BIT = 1ull << 40;
// RX_FILTER_ADD: match at 8; the VLAN filter's VLAN at 10; the MAC filter's
// MAC at 10; the MAC-VLAN filter's VLAN at 10 and MAC at 12.
constexpr uint32_t FLT_MATCH = 8, FLT_VLAN = 10, FLT_MAC = 10, FLT_MACVLAN_MAC = 12;
constexpr uint32_t FLT_ID = 4;    // RX_FILTER_DEL, and the completion

// Bits of the mode word in RX_MODE_SET, freely combined: 0x07 asks for unicast, multicast and
// broadcast.
enum rx_mode_bits : uint16_t {
    RX_MODE_F_UNICAST = 0x01,
    RX_MODE_F_MULTICAST = 0x02,
    RX_MODE_F_BROADCAST = 0x04,
    RX_MODE_F_PROMISC = 0x08,
    RX_MODE_F_ALLMULTI = 0x10,
    RX_MODE_F_RDMA_SNIFFER = 0x20,
};

struct lldp_cdp_row {
    uint64_t mac;
    uint16_t vlan;
};

// The first three are the LLDP group addresses. The CDP address appears twice because a MAC-VLAN
// filter matches one VLAN, here 0 and 1.
constexpr lldp_cdp_row lldp_cdp_filters[] = {
    {0x0180c200000eull, 0}, {0x0180c2000003ull, 0}, {0x0180c2000000ull, 0},
    {0x01000ccccccc, 0},    {0x01000ccccccc, 1},
};

// The first byte ends up most significant: 01 80 c2 00 00 0e becomes 0x0180c200000e, the form used
// by the filter maps and the device API.
uint64_t
mac_from_bytes (const uint8_t *b)
{
    uint64_t mac = 0;
    for (int i = 0; i < 6; i++) {
        mac = mac << 8 | b[i];
    }
    return mac;
}

std::string
mac_text (uint64_t mac)
{
    uint8_t b[6];
    mac_to_bytes(mac, b);
    return mac_bytes_text(b);
}

// Copies instead of casting, so a field may lie at an offset that is not aligned for its type. No
// byte order conversion takes place.
template <typename T>
T
field (const void *rec, uint32_t off)
{
    T v;
    memcpy(&v, static_cast<const uint8_t *>(rec) + off, sizeof(v));
    return v;
}

bool
pipeline_ignores_unknown_filters (DeviceHost *host)
{
    return pipeline_is(host, "tesca") || pipeline_is(host, "skerro");
}

// Gives one position of the mode log, so mode 0x07 reads "umb---".
char
mode_letter (uint16_t mode, uint16_t bit, char letter)
{
    return (mode & bit) ? letter : '-';
}

}    // namespace

// Decodes the match type's fields, checks the MAC against what this LIF may receive, then programs
// the filter and reports its id in the completion.
status_code_t
EthLif::_CmdRxFilterAdd (void *cmd, void *, void *comp, void *)
{
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    const uint16_t match = field<uint16_t>(cmd, FLT_MATCH);
    uint64_t mac = 0;
    uint16_t vlan = 0;
    // The position of the MAC depends on the match type. The last branch also takes unknown types,
    // which RestoreFilters turns down if the MAC check lets them through.
    if (match == RX_FILTER_MATCH_VLAN) {
        vlan = field<uint16_t>(cmd, FLT_VLAN);
    } else if (match == RX_FILTER_MATCH_MAC) {
        mac = mac_from_bytes(static_cast<const uint8_t *>(cmd) + FLT_MAC);
    } else {
        vlan = field<uint16_t>(cmd, FLT_VLAN);
        mac = mac_from_bytes(static_cast<const uint8_t *>(cmd) + FLT_MACVLAN_MAC);
    }
    uint32_t id = 0;
    // A refused filter is no error for the driver; the completion names no
    // filter (the pool never hands out 0), so nothing of an earlier command
    // is taken for this one.
    if (match >= RX_FILTER_MATCH_MAC && _CheckRxMacFilterPerm(mac) != VORTA_RC_SUCCESS) {
        memcpy(static_cast<uint8_t *>(comp) + FLT_ID, &id, sizeof(id));
        return VORTA_RC_SUCCESS;
    }
    status_code_t status = _AddFilter(match, mac, vlan, &id, true);
    if (status != VORTA_RC_SUCCESS) {
        return status;
    }
    memcpy(static_cast<uint8_t *>(comp) + FLT_ID, &id, sizeof(id));
    NIC_LOG_DEBUG("{}: filter_id {}", Name(), id);
    return VORTA_RC_SUCCESS;
}

// Group addresses and the LIF's own station MAC are open to every LIF; a foreign unicast MAC needs
// a trusted one. The station MAC is read from the configuration block on each call, so lif_config
// must be mapped.
status_code_t
EthLif::_CheckRxMacFilterPerm (uint64_t mac)
{
    const uint64_t station = mac_from_bytes(lif_config + ETHLIF_CONFIG_MAC_OFFSET);
    if (IsTrustedLif() || (mac & MAC_GROUP_BIT) || mac == station) {
        return VORTA_RC_SUCCESS;
    }
    NIC_LOG_ERR("{}: Station mac: {} does not match filter mac: {}, skipping...", Name(),
                mac_text(station), mac_text(mac));
    return VORTA_RC_EPERM;
}

// Restricts only the two modes that widen reception beyond the programmed filters; the other bits
// pass for every LIF.
status_code_t
EthLif::_CheckRxModePerm (int rx_mode)
{
    if (!IsTrustedLif() && (rx_mode & (RX_MODE_F_PROMISC | RX_MODE_F_ALLMULTI))) {
        NIC_LOG_ERR("{}: Rx Mode PROMISC or ALLMULTI not allowed", Name());
        return VORTA_RC_EPERM;
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::_AddFilter (int type, uint64_t mac, uint16_t vlan, uint32_t *filter_id, bool flag)
{
    return RestoreFilters(type, mac, vlan, filter_id, flag);
}

// Calls the add method for the type. On entry *filter_id chooses between a new id (0) and taking a
// known one again; on success it holds the id the filter is recorded under.
status_code_t
EthLif::RestoreFilters (int type, uint64_t mac, uint16_t vlan, uint32_t *filter_id, bool flag)
{
    switch (type) {
    case RX_FILTER_MATCH_MAC:
        return _AddMacFilter(mac, filter_id, flag);
    case RX_FILTER_MATCH_MAC_VLAN:
        return _AddMacVlanFilter(mac, vlan, filter_id, flag);
    case RX_FILTER_MATCH_VLAN:
        return _AddVlanFilter(vlan, filter_id, flag);
    // A type that has no add method is refused before the pipeline or the id allocator is touched.
    default:
        NIC_LOG_ERR("{}: Invalid filter type {}", Name(), type);
        return VORTA_RC_ENOSUPP;
    }
}

// The device API's refusal as the driver sees it.
status_code_t
EthLif::FilterAddStatus (sdk::sdk_ret_t ret, bool vlan)
{
    if (ret == sdk::SDK_RET_ENTRY_EXISTS) {
        return VORTA_RC_EEXIST;
    }
    if (vlan && ret == sdk::SDK_RET_NO_RESOURCE) {
        return VORTA_RC_ENOSPC;
    }
    return VORTA_RC_ERROR;
}

// The id the filter is recorded under: a new one when *filter_id is 0,
// else that one taken again.
bool
EthLif::TakeFilterId (uint32_t *filter_id, bool flag)
{
    // Callers that want a new id must pass a variable set to 0, since any other value is taken as
    // the id to claim.
    if (*filter_id == 0) {
        return fltr_allocator->alloc(filter_id, flag) == sdk::SDK_RET_OK;
    }
    return fltr_allocator->alloc_withid(*filter_id) == sdk::SDK_RET_OK;
}

namespace {

// The pipeline answers success for a filter it already has; a second id
// for it would leave one id dead once the other is deleted.
template <typename Map, typename Value>
bool
filter_recorded (const Map &filters, const Value &value)
{
    // Compares values, not ids, in a linear walk. For MAC-VLAN filters the value is a pair, so
    // both halves have to be equal.
    for (const auto &[id, v] : filters) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

}    // namespace

// The steps run in a fixed order: look for a duplicate, program the pipeline, take an id, record.
// An entry in mac_filters therefore means that the pipeline accepted the MAC and the id is held.
status_code_t
EthLif::_AddMacFilter (uint64_t mac, uint32_t *filter_id, bool flag)
{
    NIC_LOG_DEBUG("{}: Add RX_FILTER_MATCH_MAC mac {}", Name(), mac_text(mac));
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    if (filter_recorded(mac_filters, mac)) {
        NIC_LOG_WARN("{}: Failed Add Mac:{} ret: {}", Name(), mac_text(mac),
                     sdk::SDK_RET_ENTRIES_str(sdk::SDK_RET_ENTRY_EXISTS));
        return VORTA_RC_EEXIST;
    }
    // Programmed before an id is taken, so a filter the pipeline refuses uses up no id from the
    // pool shared by the whole process.
    sdk::sdk_ret_t ret = dev_api->lif_add_mac(uint32_t(res->lif_id), mac);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_WARN("{}: Failed Add Mac:{} ret: {}", Name(), mac_text(mac),
                     sdk::SDK_RET_ENTRIES_str(ret));
        return FilterAddStatus(ret, false);
    }
    if (!TakeFilterId(filter_id, flag)) {
        NIC_LOG_ERR("Failed to allocate MAC address filter");
        return VORTA_RC_ERROR;
    }
    // The map keeps the MAC because the driver deletes by id alone, while the device API deletes
    // by value.
    mac_filters[*filter_id] = mac;
    NIC_LOG_DEBUG("{}: successfully created a mac filter, id: {}", Name(), *filter_id);
    return VORTA_RC_SUCCESS;
}

// Takes the same steps as _AddMacFilter with vlan_filters as its record. It serves the driver's
// command, the VF VLAN and the deferred filters.
status_code_t
EthLif::_AddVlanFilter (uint16_t vlan, uint32_t *filter_id, bool flag)
{
    NIC_LOG_DEBUG("{}: Add RX_FILTER_MATCH_VLAN vlan {}", Name(), vlan);
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    if (filter_recorded(vlan_filters, vlan)) {
        NIC_LOG_WARN("{}: Failed Add Vlan:{}. ret: {}", Name(), vlan,
                     sdk::SDK_RET_ENTRIES_str(sdk::SDK_RET_ENTRY_EXISTS));
        return VORTA_RC_EEXIST;
    }
    sdk::sdk_ret_t ret = dev_api->lif_add_vlan(uint32_t(res->lif_id), vlan);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_WARN("{}: Failed Add Vlan:{}. ret: {}", Name(), vlan,
                     sdk::SDK_RET_ENTRIES_str(ret));
        // The true argument lets a full VLAN table reach the driver as VORTA_RC_ENOSPC; the other
        // two filter kinds report that case as VORTA_RC_ERROR.
        return FilterAddStatus(ret, true);
    }
    if (!TakeFilterId(filter_id, flag)) {
        NIC_LOG_ERR("Failed to allocate VLAN filter");
        return VORTA_RC_ERROR;
    }
    vlan_filters[*filter_id] = vlan;
    NIC_LOG_DEBUG("{}: successfully created a vlan filter, id: {}", Name(), *filter_id);
    return VORTA_RC_SUCCESS;
}

// MAC and VLAN form one key, so the same MAC may be added again for another VLAN, as the two CDP
// rows do.
status_code_t
EthLif::_AddMacVlanFilter (uint64_t mac, uint16_t vlan, uint32_t *filter_id, bool flag)
{
    NIC_LOG_DEBUG("{}: Add RX_FILTER_MATCH_MAC_VLAN mac {} vlan {}", Name(), mac_text(mac), vlan);
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    if (filter_recorded(mac_vlan_filters, std::make_pair(mac, vlan))) {
        NIC_LOG_WARN("{}: Failed Add Mac-Vlan:{}-{}. ret: {}", Name(), mac_text(mac), vlan,
                     sdk::SDK_RET_ENTRIES_str(sdk::SDK_RET_ENTRY_EXISTS));
        return VORTA_RC_EEXIST;
    }
    sdk::sdk_ret_t ret = dev_api->lif_add_macvlan(uint32_t(res->lif_id), mac, vlan);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_WARN("{}: Failed Add Mac-Vlan:{}-{}. ret: {}", Name(), mac_text(mac), vlan,
                     sdk::SDK_RET_ENTRIES_str(ret));
        return FilterAddStatus(ret, false);
    }
    if (!TakeFilterId(filter_id, flag)) {
        NIC_LOG_ERR("Failed to allocate VLAN filter");
        return VORTA_RC_ERROR;
    }
    mac_vlan_filters[*filter_id] = std::make_pair(mac, vlan);
    NIC_LOG_DEBUG("{}: successfully created a mac-vlan filter, id: {}", Name(), *filter_id);
    return VORTA_RC_SUCCESS;
}

// The driver names a filter by id only. All three maps draw their ids from one allocator, so an id
// in use belongs to one map and the order of the lookups does not matter.
status_code_t
EthLif::_CmdRxFilterDel (void *cmd, void *, void *, void *)
{
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    const uint32_t id = field<uint32_t>(cmd, FLT_ID);
    const uint32_t lif = uint32_t(res->lif_id);
    sdk::sdk_ret_t ret;
    if (auto m = mac_filters.find(id); m != mac_filters.end()) {
        NIC_LOG_DEBUG("{}: Del RX_FILTER_MATCH_MAC mac {}", Name(), mac_text(m->second));
        // The stored value is still needed for the device call, so the entry is erased only
        // afterwards; erasing first would leave the iterator invalid.
        ret = dev_api->lif_del_mac(lif, m->second);
        mac_filters.erase(m);
    } else if (auto v = vlan_filters.find(id); v != vlan_filters.end()) {
        NIC_LOG_DEBUG("{}: Del RX_FILTER_MATCH_VLAN vlan {}", Name(), v->second);
        ret = dev_api->lif_del_vlan(lif, v->second);
        vlan_filters.erase(v);
    } else if (auto mv = mac_vlan_filters.find(id); mv != mac_vlan_filters.end()) {
        NIC_LOG_DEBUG("{}: Del RX_FILTER_MATCH_MAC_VLAN mac {} vlan {}", Name(),
                      mac_text(mv->second.first), mv->second.second);
        ret = dev_api->lif_del_macvlan(lif, mv->second.first, mv->second.second);
        mac_vlan_filters.erase(mv);
    } else {
        NIC_LOG_ERR("Invalid filter(Non-exist) id {}", id);
        // On the pipelines named in the helper, deleting an unknown id counts as done, while
        // elsewhere the driver gets VORTA_RC_ENOENT.
        return pipeline_ignores_unknown_filters(Host()) ? VORTA_RC_SUCCESS : VORTA_RC_ENOENT;
    }
    // Freed once the record is gone. From here on the id may be handed out again, possibly to
    // another LIF, and an entry left behind would then delete the wrong filter.
    sdk::sdk_ret_t freed = fltr_allocator->free(id);
    if (freed != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("Failed to free filter_id: {}, err: {}", id, int(freed));
        return VORTA_RC_ERROR;
    }
    NIC_LOG_DEBUG("Freed filter_id: {}", id);
    // A filter the pipeline no longer knows is reported only now, after its record and id have
    // been released, so the id is not lost.
    return ret == sdk::SDK_RET_ENTRY_NOT_FOUND ? VORTA_RC_ENOENT : VORTA_RC_SUCCESS;
}

// Gives back the ids and empties the record without calling the device API; filters in the
// pipeline are not deleted here.
template <typename Map>
void
EthLif::FreeUpFilters (Map &filters)
{
    for (const auto &entry : filters) {
        sdk::sdk_ret_t ret = fltr_allocator->free(uint32_t(entry.first));
        // An id that cannot be freed is logged and the loop goes on, so the remaining ids still
        // return to the pool.
        if (ret != sdk::SDK_RET_OK) {
            NIC_LOG_ERR("Failed to free filter_id: {}, err: {}", entry.first, int(ret));
            continue;
        }
        NIC_LOG_DEBUG("Freed filter_id: {}", entry.first);
    }
    // Emptied after the loop, as erasing entries during the walk would invalidate its iterator.
    filters.clear();
}

void
EthLif::FreeUpMacFilters (void)
{
    FreeUpFilters(mac_filters);
}

void
EthLif::FreeUpVlanFilters (void)
{
    FreeUpFilters(vlan_filters);
}

void
EthLif::FreeUpMacVlanFilters (void)
{
    FreeUpFilters(mac_vlan_filters);
}

// Success means either programmed now or queued for CmdInit; the caller cannot tell the two apart
// from the status.
status_code_t
EthLif::AddVFVlanFilter (uint16_t vlan)
{
    // Without the device API there is no pipeline to program yet: the
    // filter waits for LIF_INIT like one set before initialisation.
    if (dev_api == nullptr) {
        NIC_LOG_WARN("{}: Uninitialized devapi, deferring filter creation", Name());
        _DeferFilter(RX_FILTER_MATCH_VLAN, 0, vlan);
        return VORTA_RC_SUCCESS;
    }
    if (dev_api->lif_upd_vlan_offload(uint32_t(res->lif_id), true, true) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to update Vlan offload", Name());
        return VORTA_RC_ERROR;
    }
    if (IsLifInitialized()) {
        // The new id is not passed to the caller, but vlan_filters keeps it, so the filter can
        // still be found and released.
        uint32_t id = 0;
        return _AddVlanFilter(vlan, &id, true);
    }
    NIC_LOG_WARN("{}: Lif is not initialized, deferring filter creation", Name());
    _DeferFilter(RX_FILTER_MATCH_VLAN, 0, vlan);
    return VORTA_RC_SUCCESS;
}

void
EthLif::_DeferFilter (int type, uint64_t mac, uint16_t vlan)
{
    deferred_filters.emplace_back(type, mac, vlan);
}

// Called near the end of CmdInit, when the device API is present and the LIF exists in the
// pipeline. Each entry leaves the queue before it is tried, and its status is not looked at, so
// one refused filter neither stops the others nor is tried again.
void
EthLif::_AddDeferredFilters (void)
{
    if (deferred_filters.empty()) {
        return;
    }
    NIC_LOG_INFO("{}: Adding deferred filters", Name());
    size_t taken = 0;
    while (!deferred_filters.empty()) {
        auto [type, mac, vlan] = deferred_filters.front();
        deferred_filters.pop_front();
        taken++;
        // Set to 0 for every filter; a value left from the previous round would ask for an id that
        // is already taken.
        uint32_t id = 0;
        _AddFilter(type, mac, vlan, &id, true);
    }
    // The number counts the filters taken from the queue, including those whose add was refused.
    NIC_LOG_INFO("{}: Done adding {} deferred filters", Name(), taken);
}

// Uses the MAC-VLAN add path directly, without the MAC permission check of the driver's command. A
// row that fails is logged there and the next one is still tried.
void
EthLif::_AddLldpCdpFilters (void)
{
    for (const auto &f : lldp_cdp_filters) {
        uint32_t id = 0;
        _AddMacVlanFilter(f.mac, f.vlan, &id, false);
    }
    NIC_LOG_INFO("{}: Created LLDP and CDP filters", Name());
}

// The mode replaces the previous one as a whole: a bit that is absent switches its reception off
// in the device API calls below.
status_code_t
EthLif::_CmdRxSetMode (void *cmd, void *, void *, void *)
{
    const uint16_t mode = field<uint16_t>(cmd, 4);
    NIC_LOG_DEBUG("{}: {}: rx_mode {} {}{}{}{}{}{}", Name(),
                  opcode_to_str(static_cast<const uint8_t *>(cmd)[0]), mode,
                  mode_letter(mode, RX_MODE_F_UNICAST, 'u'),
                  mode_letter(mode, RX_MODE_F_MULTICAST, 'm'),
                  mode_letter(mode, RX_MODE_F_BROADCAST, 'b'),
                  mode_letter(mode, RX_MODE_F_PROMISC, 'p'),
                  mode_letter(mode, RX_MODE_F_ALLMULTI, 'a'),
                  mode_letter(mode, RX_MODE_F_RDMA_SNIFFER, 'r'));
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    // A forbidden bit refuses the whole command, so the mode in force stays unchanged rather than
    // being applied in part.
    if (_CheckRxModePerm(mode) != VORTA_RC_SUCCESS) {
        return VORTA_RC_EPERM;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    const bool promisc = mode & RX_MODE_F_PROMISC;
    // The unicast and multicast bits are not passed on. The last argument asks for promiscuous
    // treatment only on an ETH_HOST LIF.
    if (dev_api->lif_upd_rx_mode(uint32_t(res->lif_id), mode & RX_MODE_F_BROADCAST,
                                 mode & RX_MODE_F_ALLMULTI, promisc,
                                 promisc && spec->eth_type == ETH_HOST) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to update rx mode", Name());
        return VORTA_RC_ERROR;
    }
    // Stored only after the pipeline has taken the mode, so the recorded value does not run ahead
    // of the hardware.
    lif_pstate->rx_mode = mode;
    if (dev_api->lif_upd_rdma_sniff(uint32_t(res->lif_id), mode & RX_MODE_F_RDMA_SNIFFER) !=
        sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to update rdma sniffer mode", Name());
        // The first call has already taken effect, so its bits stay recorded and only the sniffer
        // bit is dropped: 0x2f becomes 0x0f.
        lif_pstate->rx_mode = uint16_t(mode & ~RX_MODE_F_RDMA_SNIFFER);
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}
