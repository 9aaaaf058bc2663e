// A LIF's transmit side: its scheduler placement, its policer entry and the
// quiesce of its scheduler groups.
#include <cstring>
#include <limits>

#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "impl_trace.hpp"
#include "sdk/trace.hpp"

namespace api::impl {

namespace {

using sdk::asic::pd::asicpd_scheduler_lif_params_s;

// The fields that both scheduler calls need. The spec's id serves as both LIF ids, and what is not
// set here stays zero, so program_tx_scheduler adds the queue count and classes of service itself.
asicpd_scheduler_lif_params_s
sched_params_of (const qdx_lif_spec_s *spec)
{
    asicpd_scheduler_lif_params_s params = {};
    params.lif_id = spec->id;
    params.hw_lif_id = spec->id;
    params.tx_sched_table_offset = spec->tx_sched_table_offset;
    params.tx_sched_num_table_entries = spec->tx_sched_num_table_entries;
    return params;
}

// The policer refills its buckets every 4000 us, 250 times a second.
constexpr uint64_t POLICER_REFRESH_INTERVAL_US = 4000;
constexpr uint64_t POLICER_REFRESHES_PER_SEC = 1000000 / POLICER_REFRESH_INTERVAL_US;
// 549755813887, one bit less than the 40-bit token fields can hold, so an accepted count fits its
// field without losing bits.
constexpr uint64_t POLICER_MAX_TOKENS = (1ull << 39) - 1;

// The transmit policer table's entry: flags one byte each, then the burst
// and rate tokens as 40-bit little-endian numbers.
struct tx_policer_entry_s {
    static constexpr uint32_t TOKEN_BYTES = 5;
    uint8_t action_id;
    uint8_t valid;
    uint8_t pkt_rate;
    uint8_t rlimit_en;
    uint8_t rlimit_prof[4];
    uint8_t burst_tokens[TOKEN_BYTES];
    uint8_t rate_tokens[TOKEN_BYTES];
    uint8_t tbkt[TOKEN_BYTES];
};
// 4 flag bytes, 4 rlimit_prof bytes and 3 token fields of 5 bytes make 23. Each member is made of
// bytes, so there is no padding; the record goes to the table as it lies in memory.
static_assert(sizeof(tx_policer_entry_s) == 23);

// Writes the lowest byte first: 0x1234 becomes 34 12 00 00 00. Bits above the fortieth would be
// dropped, so the count must have passed policer_to_tokens.
void
put_tokens (uint8_t (&field)[tx_policer_entry_s::TOKEN_BYTES], uint64_t tokens)
{
    for (uint32_t i = 0; i < tx_policer_entry_s::TOKEN_BYTES; i++) {
        field[i] = static_cast<uint8_t>(tokens >> (8 * i));
    }
}

// The rate's tokens per refresh, and the bucket's depth; false when the
// policer cannot be expressed in tokens.
bool
policer_to_tokens (const sdk::qos::policer_s *policer, uint64_t *rate_tokens,
                   uint64_t *burst_tokens)
{
    if (policer->rate > std::numeric_limits<uint64_t>::max() / POLICER_REFRESH_INTERVAL_US) {
        SDK_TRACE_ERR("Policer rate %lu is too high", policer->rate);
        return false;
    }
    *rate_tokens = policer->rate / POLICER_REFRESHES_PER_SEC;
    // The division rounds down: rates of 1000 and 1100 both give 4 tokens per refresh, and a rate
    // below 250 gives none, which would let nothing through.
    if (*rate_tokens == 0) {
        SDK_TRACE_ERR("Policer rate %lu too low for refresh interval %luus, refresh rate %lu, "
                      "rate tokens %lu",
                      policer->rate, POLICER_REFRESH_INTERVAL_US, POLICER_REFRESHES_PER_SEC,
                      *rate_tokens);
        return false;
    }
    *burst_tokens = *rate_tokens + policer->burst;
    // The burst is tested on its own too, because a huge one could wrap the sum: 2^64 - 1 plus 4
    // tokens comes out as 3. In range, a rate of 1000000 with a burst of 500 gives 4000 rate
    // tokens and 4500 burst tokens.
    if (policer->burst > POLICER_MAX_TOKENS || *burst_tokens > POLICER_MAX_TOKENS) {
        SDK_TRACE_ERR("Policer rate %lu is too high for refresh interval %luus", policer->rate,
                      POLICER_REFRESH_INTERVAL_US);
        return false;
    }
    return true;
}

}    // namespace

// Claims the scheduler range that the spec already names, where program_tx_scheduler has a range
// allocated and writes it into the spec.
sdk::sdk_ret_t
lif_impl::reserve_tx_scheduler (qdx_lif_spec_s *spec)
{
    asicpd_scheduler_lif_params_s params = sched_params_of(spec);
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_tx_scheduler_map_reserve(&params);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to reserve tx sched. lif %s, err %u", spec->key.str(), ret);
    }
    return ret;
}

sdk::sdk_ret_t
lif_impl::program_tx_scheduler (qdx_lif_spec_s *spec)
{
    asicpd_scheduler_lif_params_s params = sched_params_of(spec);
    params.total_qcount = spec->qcount;
    params.cos_bmp = spec->cos_bmp;
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_tx_scheduler_map_alloc(&params);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to alloc tx sched. lif %s, err %u", spec->key.str(), ret);
        return ret;
    }
    // The allocation reports its range in params. It is copied to the spec so that the caller, and
    // a later reserve from the same spec, see the range in use.
    spec->tx_sched_table_offset = params.tx_sched_table_offset;
    spec->tx_sched_num_table_entries = params.tx_sched_num_table_entries;
    // A LIF without queues gets no range and has nothing to program.
    if (params.tx_sched_num_table_entries == 0) {
        return sdk::SDK_RET_OK;
    }
    ret = sdk::asic::pd::asicpd_tx_scheduler_map_program(&params);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to program tx sched. lif %u, err %u", spec->id, ret);
    }
    return ret;
}

sdk::sdk_ret_t
lif_impl::program_tx_policer (sdk::qos::policer_s *policer)
{
    // A rate of 0 skips the block below and writes the all-zero entry, with valid and rlimit_en
    // off. That is how a limit set earlier is taken away.
    tx_policer_entry_s entry = {};
    if (policer->rate != 0) {
        uint64_t rate_tokens, burst_tokens;
        if (!policer_to_tokens(policer, &rate_tokens, &burst_tokens)) {
            IMPL_TRACE_ERR("Error converting rate to token rate, err %u",
                           sdk::SDK_RET_INVALID_ARG);
            // Returned before the table is touched, so a rate that cannot be expressed leaves the
            // LIF's present policer in force.
            return sdk::SDK_RET_INVALID_ARG;
        }
        entry.valid = 1;
        entry.pkt_rate = policer->type == 1;
        entry.rlimit_en = 1;
        put_tokens(entry.burst_tokens, burst_tokens);
        put_tokens(entry.rate_tokens, rate_tokens);
    }
    // The index is reserved at creation and holds an entry once written.
    sdk::table::directmap *tbl = lif_impl_db()->tx_rate_limiter_tbl();
    // The table is indexed by LIF id, so each LIF has one entry. The first write inserts it, and
    // later ones fall through to the update.
    sdk::sdk_ret_t ret = tbl->insert_withid(&entry, id_);
    if (ret == sdk::SDK_RET_ENTRY_EXISTS) {
        ret = tbl->update(id_, &entry);
    }
    if (ret != sdk::SDK_RET_OK) {
        SDK_TRACE_ERR("LIF_TX_POLICER table write failure, lif %u, err %u", id_, ret);
    }
    return ret;
}

sdk::sdk_ret_t
lif_impl::quiesce_scheduler_group (uint32_t group, sdk::asic::pd::sched_group_quiesce_op_e op,
                                   uint32_t *out1, uint32_t *out2)
{
    // The group is quiesced for this LIF's id only; both result pointers and the returned code
    // pass through unchanged.
    return sdk::asic::pd::asicpd_sched_group_quiesce(id_, group, op, out1, out2);
}

}    // namespace api::impl
