// The traffic manager's uplink LIFs, classes of service, cache
// invalidations, doorbell addresses and the RSS table of the simulated chip.
#include <utility>

#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/vesk/vesk_rss.hpp"

namespace sdk::asic::pd {

namespace {

using chipsim::call_e;
using chipsim::call_s;

// Host doorbells: a page per update code, 64 bytes per LIF, 8 per queue
// type.
constexpr uint64_t HOST_DOORBELL_BASE = 0x8800000ull;
// The card's own doorbells: the same layout, below the host's.
constexpr uint64_t LOCAL_DOORBELL_BASE = 0x8400000ull;

// For the host base, LIF 3, queue type 2 and update code 1 this gives 0x8800000 + 0x20000 + 0xC0 +
// 0x10 = 0x88200D0. Nothing is range-checked: a LIF of 2048 or more, or a queue type of 8 or more,
// carries into the next field.
uint64_t
doorbell_addr (uint64_t base, uint16_t lif, uint8_t qtype, uint8_t upd)
{
    return base + (uint64_t(upd) << 17) + (uint64_t(lif) << 6) + (uint64_t(qtype) << 3);
}

// A range of card memory, from the HBM base on.
bool
in_card_memory (uint64_t addr, uint64_t size)
{
    // The size is compared with what remains after addr, since addr + size could wrap. With a
    // total of 0x1000 and addr 0xF00 past the base, 0x100 bytes fit and 0x101 do not.
    uint64_t total = sdk::lib::pal_mem_get_phys_totalsize();
    return size && addr >= sdk::platform::HBM_BASE_ADDR &&
           addr - sdk::platform::HBM_BASE_ADDR <= total &&
           size <= total - (addr - sdk::platform::HBM_BASE_ADDR);
}

// The lambda only judges the request. The action needs at least one bit and none outside
// valid_actions: with 0x3 valid, 0x2 passes while 0 and 0x5 fail. whole_cache skips the range
// check, which would refuse the zero size that such a caller passes.
sdk_ret_t
invalidate (call_e call, uint64_t addr, uint32_t size, uint32_t action, uint32_t valid_actions,
            bool whole_cache)
{
    call_s c{.call = call, .addr = addr, .length = size, .mode = action};
    return chipsim::detail::serve(std::move(c), [&](call_s &) {
        bool action_ok = action && (action & ~valid_actions) == 0;
        return action_ok && (whole_cache || in_card_memory(addr, size)) ? SDK_RET_OK
                                                                        : SDK_RET_INVALID_ARG;
    });
}

}    // namespace

// Checks the port and the LIF against their limits; the lambda stores no mapping, so the log entry
// is what carries the pair.
sdk_ret_t
asicpd_tm_uplink_lif_set (uint32_t tm_port, uint32_t lif)
{
    call_s c{.call = call_e::TM_UPLINK_LIF_SET, .table_id = lif, .index = tm_port};
    return chipsim::detail::serve(std::move(c), [&](call_s &) {
        return tm_port < ASICPD_TM_NUM_UPLINK_PORTS && lif < ASICPD_MAX_LIFS
                   ? SDK_RET_OK
                   : SDK_RET_INVALID_ARG;
    });
}

uint32_t asicpd_admin_cos (void) { return 3; }
uint32_t asicpd_sxdma_cos (void) { return 4; }
uint32_t asicpd_nvme_encrypt_cos (void) { return 5; }
uint32_t asicpd_nvme_sq_cos (void) { return 6; }

sdk_ret_t
asicpd_p4plus_invalidate_cache (uint64_t addr, uint32_t size, uint32_t action)
{
    return invalidate(call_e::P4PLUS_INVALIDATE_CACHE, addr, size, action,
                      P4PLUS_CACHE_ACTION_ALL, false);
}

sdk_ret_t
asicpd_p4plus_invalidate_cache_all (uint32_t action)
{
    return invalidate(call_e::P4PLUS_INVALIDATE_CACHE, 0, 0, action, P4PLUS_CACHE_ACTION_ALL,
                      true);
}

// The cache type serves as the action mask, so ingress, egress or both are accepted, and a type
// with any other bit is refused.
sdk_ret_t
asicpd_p4_invalidate_cache (uint64_t addr, uint32_t size, p4pd_table_cache_t type)
{
    return invalidate(call_e::P4_INVALIDATE_CACHE, addr, size, type,
                      P4PD_TABLE_CACHE_INGRESS | P4PD_TABLE_CACHE_EGRESS, false);
}

// The queue id and ring are logged but not checked, so OK does not show that the queue exists.
sdk_ret_t
asicpd_rx_start_one_sw_gen_phv (uint16_t lif, uint8_t qtype, uint32_t qid, uint8_t ring)
{
    call_s c{.call = call_e::RX_SW_GEN_PHV, .table_id = lif, .index = qid, .length = ring,
             .mode = qtype};
    return chipsim::detail::serve(std::move(c), [&](call_s &) {
        return lif < ASICPD_MAX_LIFS && qtype < ASICPD_NUM_QTYPES ? SDK_RET_OK
                                                                   : SDK_RET_INVALID_ARG;
    });
}

uint64_t
asic_hostdb_addr (uint16_t lif, uint8_t qtype, uint8_t upd)
{
    return doorbell_addr(HOST_DOORBELL_BASE, lif, qtype, upd);
}

// Lies 0x400000 below the host address for the same arguments. That gap holds 32 update pages of
// 0x20000 bytes, so an update code of 32 would reach the host's first page.
uint64_t
asic_localdb32_addr (uint16_t lif, uint8_t qtype, uint8_t upd)
{
    return doorbell_addr(LOCAL_DOORBELL_BASE, lif, qtype, upd);
}

}    // namespace sdk::asic::pd

namespace sdk::platform::vesk {

// A size of 1 asks only that the table's first byte lies in card memory, as no table length is
// known here. The pc is logged unchecked.
sdk::sdk_ret_t
vesk_rss_table_config (uint32_t stage, uint32_t stage_tableid, uint64_t tbl_base, uint64_t pc)
{
    chipsim::call_s c{.call = chipsim::call_e::RSS_TABLE_CONFIG, .table_id = stage,
                      .index = stage_tableid, .addr = tbl_base, .value = pc};
    return chipsim::detail::serve(std::move(c), [&](chipsim::call_s &) {
        return stage < VESK_NUM_STAGES && stage_tableid < VESK_NUM_STAGE_TABLES &&
                       sdk::asic::pd::in_card_memory(tbl_base, 1)
                   ? sdk::SDK_RET_OK
                   : sdk::SDK_RET_INVALID_ARG;
    });
}

}    // namespace sdk::platform::vesk
