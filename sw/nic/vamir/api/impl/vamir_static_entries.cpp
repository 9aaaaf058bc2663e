// The entries the Vamir program needs before any object exists: the
// packet classification of the two flow-key tables, the checksum-update
// selection and the P4+ applications. Installed once in the primary role;
// the flow-key entries are removed again at teardown.
#include <cstdint>
#include <utility>

#include "api/impl/qdx_impl_state.hpp"
#include "api/impl/vamir_impl.hpp"
#include "impl_trace.hpp"
#include "vamir/p4pd_records.hpp"

namespace api::impl {

namespace {

using sdk::table::handle_t;
using sdk::table::sdk_table_api_params_t;
using sdk::table::sltcam;

// Handed to the flow table by table_init_ before the static entries go in.
constexpr uint32_t FLOW_MAX_RECIRCS = 2;
// Every key bit of a flow-key entry is matched.
constexpr uint8_t MATCH_ALL = 0xFF;
constexpr uint8_t DSCP_TRACE_MSK = 0;
constexpr uint8_t DSCP_TRACE_VAL = 63;

// A flow-key entry: the two header-valid bits of its layer, the tunnel
// flag and the action.
struct flow_key_row_s {
    uint8_t ipv6_valid;
    uint8_t ipv4_valid;
    uint8_t tunnel_terminate;
    uint8_t action_id;
};

// With all key bits matched, the rows exclude one another: IPv4 only, IPv6 only, or neither. A key
// with both header bits set matches none of them. The row index is also the index of the entry's
// handle.
constexpr flow_key_row_s FLOW_KEY_NATIVE_ROWS[vamir_impl_state::NUM_FLOW_KEY_ENTRIES] = {
    {0, 1, 0, FLOW_KEY_NATIVE_NATIVE_IPV4_PACKET_ID},
    {1, 0, 0, FLOW_KEY_NATIVE_NATIVE_IPV6_PACKET_ID},
    {0, 0, 0, FLOW_KEY_NATIVE_NATIVE_NONIP_PACKET_ID},
};
// Same three cases as the native rows, but with the tunnel flag set; the header bits go to the
// second layer's key fields.
constexpr flow_key_row_s FLOW_KEY_TUNNELED_ROWS[vamir_impl_state::NUM_FLOW_KEY_ENTRIES] = {
    {0, 1, 1, FLOW_KEY_TUNNELED_TUNNELED_IPV4_PACKET_ID},
    {1, 0, 1, FLOW_KEY_TUNNELED_TUNNELED_IPV6_PACKET_ID},
    {0, 0, 1, FLOW_KEY_TUNNELED_TUNNELED_NONIP_PACKET_ID},
};

// The headers a checksum entry requires; every other key bit matches
// anything.
enum checksum_hdr_e : uint8_t {
    // Each header has one bit, so a row combines them with OR: IPV4_1 | UDP_1 is 1 + 4 = 5.
    IPV4_1 = 1 << 0,
    IPV6_1 = 1 << 1,
    UDP_1 = 1 << 2,
    IPV4_2 = 1 << 3,
    IPV6_2 = 1 << 4,
    UDP_2 = 1 << 5,
    TCP = 1 << 6,
    ICMP = 1 << 7,
};

// A row names the headers that must be present, not those that must be absent. IPV4_1 alone
// therefore also fits a packet that has TCP as well, which is why the richer row has to come
// earlier. The row with no headers fits everything and must stay last.
struct checksum_row_s {
    uint8_t headers;
    uint8_t action_id;
};

// Most specific first: the TCAM gives an earlier entry precedence.
constexpr checksum_row_s CHECKSUM_ROWS[] = {
    {IPV4_1 | UDP_1 | IPV4_2 | UDP_2, CHECKSUM_UPDATE_IPV4_OUTER_IPV4_UDP_CHECKSUM_ID},
    {IPV4_1 | UDP_1 | IPV4_2 | TCP, CHECKSUM_UPDATE_IPV4_OUTER_IPV4_TCP_CHECKSUM_ID},
    {IPV4_1 | UDP_1 | IPV4_2 | ICMP, CHECKSUM_UPDATE_IPV4_OUTER_IPV4_ICMP_CHECKSUM_ID},
    {IPV4_1 | UDP_1 | IPV4_2, CHECKSUM_UPDATE_IPV4_OUTER_IPV4_CHECKSUM_ID},
    {IPV4_1 | UDP_1 | IPV6_2 | UDP_2, CHECKSUM_UPDATE_IPV4_OUTER_IPV6_UDP_CHECKSUM_ID},
    {IPV4_1 | UDP_1 | IPV6_2 | TCP, CHECKSUM_UPDATE_IPV4_OUTER_IPV6_TCP_CHECKSUM_ID},
    {IPV4_1 | UDP_1 | IPV6_2 | ICMP, CHECKSUM_UPDATE_IPV4_OUTER_IPV6_ICMP_CHECKSUM_ID},
    {IPV6_1 | UDP_1 | IPV4_2 | UDP_2, CHECKSUM_UPDATE_IPV6_OUTER_IPV4_UDP_CHECKSUM_ID},
    {IPV6_1 | UDP_1 | IPV4_2 | TCP, CHECKSUM_UPDATE_IPV6_OUTER_IPV4_TCP_CHECKSUM_ID},
    {IPV6_1 | UDP_1 | IPV4_2 | ICMP, CHECKSUM_UPDATE_IPV6_OUTER_IPV4_ICMP_CHECKSUM_ID},
    {IPV6_1 | UDP_1 | IPV4_2, CHECKSUM_UPDATE_IPV6_OUTER_IPV4_CHECKSUM_ID},
    {IPV6_1 | UDP_1 | IPV6_2 | UDP_2, CHECKSUM_UPDATE_IPV6_OUTER_IPV6_UDP_CHECKSUM_ID},
    {IPV6_1 | UDP_1 | IPV6_2 | TCP, CHECKSUM_UPDATE_IPV6_OUTER_IPV6_TCP_CHECKSUM_ID},
    {IPV6_1 | UDP_1 | IPV6_2 | ICMP, CHECKSUM_UPDATE_IPV6_OUTER_IPV6_ICMP_CHECKSUM_ID},
    {IPV4_1 | UDP_1, CHECKSUM_UPDATE_L1_IPV4_UDP_CHECKSUM_ID},
    {IPV4_1 | TCP, CHECKSUM_UPDATE_L1_IPV4_TCP_CHECKSUM_ID},
    {IPV4_1 | ICMP, CHECKSUM_UPDATE_L1_IPV4_ICMP_CHECKSUM_ID},
    {IPV4_1, CHECKSUM_UPDATE_L1_IPV4_CHECKSUM_ID},
    {IPV6_1 | UDP_1, CHECKSUM_UPDATE_L1_IPV6_UDP_CHECKSUM_ID},
    {IPV6_1 | TCP, CHECKSUM_UPDATE_L1_IPV6_TCP_CHECKSUM_ID},
    {IPV6_1 | ICMP, CHECKSUM_UPDATE_L1_IPV6_ICMP_CHECKSUM_ID},
    {0, CHECKSUM_UPDATE_NO_CHECKSUM_ID},
};

// The application id is the position of the entry in its table, not a key to be matched.
struct p4plus_app_row_s {
    uint32_t app_id;
    uint8_t action_id;
};

// Ids 1 and 7 share one action. The ids have gaps, and positions not listed here are not written.
constexpr p4plus_app_row_s P4PLUS_APP_ROWS[] = {
    {1, P4PLUS_APP_P4PLUS_APP_CLASSIC_NIC_A_ID},
    {7, P4PLUS_APP_P4PLUS_APP_CLASSIC_NIC_A_ID},
    {11, P4PLUS_APP_P4PLUS_APP_LUMBREL3_KYV_A_ID},
};

// Inserts a software key, mask and action data whose first byte is the
// action id; the entry's handle comes back through handle when given.
template <typename Key, typename Mask, typename Data>
sdk::sdk_ret_t
tcam_insert (sltcam *tbl, Key *key, Mask *mask, Data *data, handle_t *handle = nullptr)
{
    sdk_table_api_params_t params = {};
    params.key = key;
    params.mask = mask;
    params.appdata = data;
    // Taken from the action data, so the id given to the table cannot differ from the one inside
    // the data.
    params.action_id = data->action_id;
    params.handle = handle_t::null();
    // Tells the table that key and mask come in the software structures.
    params.swkey = true;
    sdk::sdk_ret_t ret = tbl->insert(&params);
    // On failure the caller's handle is left as it was, so teardown does not take it for an
    // installed entry.
    if (ret == sdk::SDK_RET_OK && handle) {
        *handle = params.handle;
    }
    return ret;
}

// Installs one flow-key table's entries in row order and keeps their
// handles; fill sets the key's header-valid bits of the table's layer and
// whatever the action carries beyond its id.
template <typename Key, typename Mask, typename Data, typename Handles, typename Fill>
sdk::sdk_ret_t
flow_key_entries_install (sltcam *tbl,
                          const flow_key_row_s (&rows)[vamir_impl_state::NUM_FLOW_KEY_ENTRIES],
                          Handles &handles, Fill fill)
{
    // The first failure ends the loop. Handles stored up to then remain, so
    // flow_key_entries_remove_ can still remove those entries.
    for (uint32_t i = 0; i < vamir_impl_state::NUM_FLOW_KEY_ENTRIES; i++) {
        // Key, mask and data are made anew for each row, so no bit set for one entry carries over
        // into the next.
        Key key = {};
        // The three values cover the two header-valid fields and the tunnel flag. A field added to
        // the mask structure after them would start at zero and so be ignored in matching.
        Mask mask = {MATCH_ALL, MATCH_ALL, MATCH_ALL};
        Data data = {};
        key.tunnel_terminate = rows[i].tunnel_terminate;
        data.action_id = rows[i].action_id;
        // The header fields have different names in the two tables, so the caller's function sets
        // them; the steps around it are common to both.
        fill(rows[i], &key, &data);
        sdk::sdk_ret_t ret = tcam_insert(tbl, &key, &mask, &data, &handles[i]);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Failed to program entry for action id %u, err %u", rows[i].action_id,
                           static_cast<unsigned>(ret));
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

// Builds key and mask from the same header bits. For headers 5 (IPV4_1 | UDP_1), key and mask are
// 1 for those two fields and 0 for the other six, so the entry also matches packets that carry
// further headers.
sdk::sdk_ret_t
checksum_entry_install (sltcam *tbl, uint8_t headers, uint8_t action_id)
{
    // Reduces a flag to 0 or 1: for TCP the AND gives 64, while the key field needs 1.
    auto bit = [headers](checksum_hdr_e hdr) -> uint8_t { return (headers & hdr) ? 1 : 0; };
    checksum_swkey_t key = {};
    key.ipv4_1_valid = bit(IPV4_1);
    key.ipv6_1_valid = bit(IPV6_1);
    key.udp_1_valid = bit(UDP_1);
    key.ipv4_2_valid = bit(IPV4_2);
    key.ipv6_2_valid = bit(IPV6_2);
    key.udp_2_valid = bit(UDP_2);
    key.tcp_valid = bit(TCP);
    key.icmp_valid = bit(ICMP);
    // A required header must be present, an absent one may be.
    checksum_swkey_mask_t mask = {};
    // The mask copies the finished key, so the key fields have to be set before this point.
    mask.ipv4_1_valid_mask = key.ipv4_1_valid;
    mask.ipv6_1_valid_mask = key.ipv6_1_valid;
    mask.udp_1_valid_mask = key.udp_1_valid;
    mask.ipv4_2_valid_mask = key.ipv4_2_valid;
    mask.ipv6_2_valid_mask = key.ipv6_2_valid;
    mask.udp_2_valid_mask = key.udp_2_valid;
    mask.tcp_valid_mask = key.tcp_valid;
    mask.icmp_valid_mask = key.icmp_valid;
    checksum_actiondata_t data = {};
    data.action_id = action_id;
    // No handle is asked for, so the checksum entries are not among those removed at teardown.
    return tcam_insert(tbl, &key, &mask, &data);
}

// May return null when there is no state. The install methods use the result unchecked, so the
// state must exist before table_init_ runs.
vamir_impl_state *
impl_state (void)
{
    return g_qdx_impl_state.vamir_impl_db();
}

}    // namespace

// Sets the recirculation limit, then runs the four install steps in the listed order. The first
// error ends the sequence and is returned; entries installed by then are not taken back here.
sdk::sdk_ret_t
vamir_impl::table_init_ (void)
{
    sdk::sdk_ret_t ret = impl_state()->flow_tbl()->set_max_recircs(FLOW_MAX_RECIRCS);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    // The steps are member function pointers of one signature, so another table needs just a
    // method of that form and a place in this list.
    for (auto step : {&vamir_impl::flow_key_native_init_, &vamir_impl::flow_key_tunneled_init_,
                      &vamir_impl::checksum_init_, &vamir_impl::p4plus_app_init_}) {
        ret = (this->*step)();
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

// Native entries match on the first layer's header bits, and their action data also carries the
// trace values.
sdk::sdk_ret_t
vamir_impl::flow_key_native_init_ (void)
{
    vamir_impl_state *state = impl_state();
    return flow_key_entries_install<flow_key_native_swkey_t, flow_key_native_swkey_mask_t,
                                    flow_key_native_actiondata_t>(
        state->flow_key_native_tbl(), FLOW_KEY_NATIVE_ROWS, state->flow_key_native_handles(),
        [](const flow_key_row_s &row, auto *key, auto *data) {
            key->ipv6_1_valid = row.ipv6_valid;
            key->ipv4_1_valid = row.ipv4_valid;
            // The non-IP entry carries the same trace values as the IP ones.
            data->action_params.native_ipv4_packet.dscp_trace_msk = DSCP_TRACE_MSK;
            data->action_params.native_ipv4_packet.dscp_trace_val = DSCP_TRACE_VAL;
        });
}

// Tunneled entries match on the second layer's header bits. Their actions need nothing beyond the
// id, so the data argument goes unused.
sdk::sdk_ret_t
vamir_impl::flow_key_tunneled_init_ (void)
{
    vamir_impl_state *state = impl_state();
    return flow_key_entries_install<flow_key_tunneled_swkey_t, flow_key_tunneled_swkey_mask_t,
                                    flow_key_tunneled_actiondata_t>(
        state->flow_key_tunneled_tbl(), FLOW_KEY_TUNNELED_ROWS,
        state->flow_key_tunneled_handles(), [](const flow_key_row_s &row, auto *key, auto *) {
            key->ipv6_2_valid = row.ipv6_valid;
            key->ipv4_2_valid = row.ipv4_valid;
        });
}

// Rows are inserted from top to bottom, and this order decides precedence. For IPv4 with TCP, the
// IPV4_1 | TCP row must go in before the IPV4_1 row, or the plain IPv4 action would win.
sdk::sdk_ret_t
vamir_impl::checksum_init_ (void)
{
    for (const checksum_row_s &row : CHECKSUM_ROWS) {
        sdk::sdk_ret_t ret =
            checksum_entry_install(impl_state()->checksum_tbl(), row.headers, row.action_id);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Failed to program entry for action id %u, err %u", row.action_id,
                           static_cast<unsigned>(ret));
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

// Writes each action at the index given by its application id, so the order of the rows has no
// effect here.
sdk::sdk_ret_t
vamir_impl::p4plus_app_init_ (void)
{
    for (const p4plus_app_row_s &row : P4PLUS_APP_ROWS) {
        p4plus_app_actiondata_t data = {};
        data.action_id = row.action_id;
        sdk::sdk_ret_t ret = impl_state()->p4plus_app_tbl()->insert_withid(&data, row.app_id);
        if (ret != sdk::SDK_RET_OK) {
            IMPL_TRACE_ERR("Failed to program entry for action id %u, err %u\n", row.action_id,
                           static_cast<unsigned>(ret));
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

// Undoes the two flow-key install steps and is called by destroy while the state still exists. It
// copes with an installation that stopped halfway, because entries are found by their stored
// handles.
void
vamir_impl::flow_key_entries_remove_ (void)
{
    vamir_impl_state *state = impl_state();
    // Without a state there are no tables or handles to work on, so teardown goes on with its next
    // step.
    if (state == nullptr) {
        return;
    }
    // Native first, then tunneled, each in entry order; a handle that no
    // longer names an entry is left alone.
    for (auto [tbl, handles] : {std::pair{state->flow_key_native_tbl(),
                                          &state->flow_key_native_handles()},
                                std::pair{state->flow_key_tunneled_tbl(),
                                          &state->flow_key_tunneled_handles()}}) {
        // Taken by reference, so that clearing the handle below changes the state's own array and
        // not a copy.
        for (handle_t &handle : *handles) {
            if (!handle.valid()) {
                continue;    // never installed
            }
            sdk_table_api_params_t params = {};
            // The handle alone identifies the entry; key and mask need not be rebuilt.
            params.handle = handle;
            tbl->remove(&params);
            // With the handle cleared, a second run skips this entry instead of removing it twice.
            handle = handle_t::null();
        }
    }
}

}    // namespace api::impl
