// The pass-through LIF's settings: RSS, MTU, features, station MAC, rate
// limit, admin state, and the uplink's port events.
#include <cstring>

#include "eth/eth_lif_mac.hpp"
#include "kyv/kyv_utils.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace {

// Applies the LIF's run-time settings and follows its uplink's port events. RSS settings are
// recorded in lif_pstate and written to the hardware; the MAC, Tx rate and admin state go to the
// HAL through dev_api and answer EAGAIN while there is no client; the MTU and features are just
// recorded. Port events enter at LifEventHandler, which refreshes the speed and the provider state
// before LinkEventHandler records the link status.
constexpr uint64_t TX_RATE_UNITS = 131072;       // the scheduler's units of a Mb/s
constexpr uint64_t TX_RATE_BURST = 67108864;

bool
indir_size_valid (uint32_t size)
{
    // The table must fit a whole number of times into ETHLIF_RSS_INDIR_LEN. Zero is ruled out
    // first, as the remainder would otherwise divide by it.
    return size >= 1 && size <= ETHLIF_RSS_INDIR_LEN && ETHLIF_RSS_INDIR_LEN % size == 0;
}

// The device API's "LIF not found" becomes ENOENT, anything else ERROR.
status_code_t
devapi_status (sdk::sdk_ret_t ret)
{
    return ret == sdk::SDK_RET_ENTRY_NOT_FOUND ? uint8_t(VORTA_RC_ENOENT) : uint8_t(VORTA_RC_ERROR);
}

}    // namespace

void
KyvLif::ResetRSS (void)
{
    // The saved copies are cleared before the hardware is programmed, because the key passed below
    // is the saved one.
    lif_pstate.rss_type = 0;
    memset(lif_pstate.rss_key, 0, sizeof(lif_pstate.rss_key));
    memset(lif_pstate.rss_indir, 0, sizeof(lif_pstate.rss_indir));
    kyv_program_rss_param(uint16_t(HwLifId()), 0, lif_pstate.rss_key, ETHLIF_RSS_KEY_LEN);
    kyv_clear_rss_indir_table(uint16_t(HwLifId()));
}

status_code_t
KyvLif::SetRxRSSHashType (uint32_t types)
{
    // The key programmed along with the type is the one already in lif_pstate, so a new key has to
    // be stored there before this call.
    lif_pstate.rss_type = RssTypeFromHost(types);
    NIC_LOG_INFO("{}: program rss with rss_type: {}", Name(), uint16_t(lif_pstate.rss_type));
    kyv_program_rss_param(uint16_t(HwLifId()), uint8_t(lif_pstate.rss_type), lif_pstate.rss_key,
                          ETHLIF_RSS_KEY_LEN);
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::SetRxRSSIndirTable (const uint8_t *table, uint32_t size)
{
    if (!indir_size_valid(size)) {
        NIC_LOG_ERR("{}: Invalid indirection table size: {}", Name(), size);
        return VORTA_RC_EINVAL;
    }
    // All entries are checked before one is stored, so a refused table leaves the old one in
    // place. With 4 active Rx queues the ids 0 to 3 pass; with none, every entry is refused.
    for (uint32_t i = 0; i < size; i++) {
        if (table[i] >= num_active_rxq) {
            NIC_LOG_ERR("{}: Invalid qid in rss indir table index {}, qid {}", Name(), i,
                        table[i]);
            return VORTA_RC_EINVAL;
        }
    }
    for (uint32_t i = 0; i < ETHLIF_RSS_INDIR_LEN; i++) {
        // A short table is repeated to fill the whole one: with size 4, entry 5 takes table[1].
        // The full table stays in lif_pstate because ActivateLif programs it again.
        lif_pstate.rss_indir[i] = table[i % size];
    }
    kyv_program_rss_indir_table(uint16_t(HwLifId()), lif_pstate.rss_indir, ETHLIF_RSS_INDIR_LEN,
                                num_active_rxq);
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::SetMtu (uint32_t new_mtu)
{
    lif_pstate.mtu = new_mtu;
    NIC_LOG_INFO("{}: Set lif MTU {}", Name(), new_mtu);
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::SetFeatures (uint64_t new_features)
{
    features = new_features;
    NIC_LOG_INFO("{}: Set lif features {}", Name(), new_features);
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::SetMAC (const uint8_t *mac)
{
    NIC_LOG_INFO("{}: Set lif station mac {}", Name(), mac_bytes_text(mac));
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", Name());
        return VORTA_RC_EAGAIN;
    }
    // The device API gets a local copy, so the command's own bytes stay out of its reach.
    uint8_t copy[6];
    memcpy(copy, mac, sizeof(copy));
    sdk::sdk_ret_t ret = dev_api->lif_upd_station_mac(HwLifId(), copy);
    if (ret != sdk::SDK_RET_OK) {
        return devapi_status(ret);
    }
    NIC_LOG_DEBUG("{}: station mac updated successfully", Name());
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::SetMaxTxRate (uint32_t rate)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", Name());
        return VORTA_RC_EAGAIN;
    }
    // The rate is widened before multiplying: 1000 becomes 131072000 units, and from 32768 up the
    // product no longer fits in 32 bits. The burst is the same for all rates.
    sdk::sdk_ret_t ret =
        dev_api->lif_upd_max_tx_rate(HwLifId(), uint64_t(rate) * TX_RATE_UNITS, TX_RATE_BURST);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("[{}:{}] {}: failed to set max tx rate {}", "SetMaxTxRate", __LINE__, Name(),
                    rate);
        return devapi_status(ret);
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
KyvLif::UpdateHalLifAdminStatus (sdk::types::lif_state_e state)
{
    NIC_LOG_INFO("{}: Updating HAL LIF admin state to {}", Name(),
                 state == sdk::types::LIF_STATE_UP ? "LIF_STATE_UP" : "LIF_STATE_DOWN");
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", Name());
        return VORTA_RC_EAGAIN;
    }
    if (dev_api->eth_dev_admin_status_update(HwLifId(), state) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to set lif admin status in HAL", Name());
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

void
KyvLif::LifEventHandler (sdk::platform::port_status_s *st)
{
    if (port == nullptr) {
        NIC_LOG_ERR("{}: No port object found", Name());
        return;
    }
    sdk::platform::port_config_s config{};
    sdk::platform::port_status_s status{};
    // On failure st->speed keeps the value the event came with, and the event is still handled.
    if (port->GetPortInfo(&config, &status, false) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Unable to get port status {} for link speed", Name(),
                    spec->uplink_port_num);
    } else {
        st->speed = status.speed;
    }
    // Having no HAL client counts as the provider being down.
    const bool provider_up = dev_api != nullptr && dev_api->eth_dev_provider_admin_status(
                                                       HwLifId()) == sdk::types::LIF_STATE_UP;
    lif_pstate.provider_admin_state = provider_up ? LIF_ADMIN_STATE_UP : LIF_ADMIN_STATE_DOWN;
    LinkEventHandler(st);
}

void
KyvLif::LinkEventHandler (sdk::platform::port_status_s *st)
{
    // An event for another port leaves port_status alone.
    if (st->id != spec->uplink_port_num) {
        return;
    }
    NIC_LOG_INFO("{}: {} => {}", Name(), port_status_to_str(lif_pstate.port_status),
                 port_status_to_str(st->status));
    lif_pstate.port_status = st->status;
}
