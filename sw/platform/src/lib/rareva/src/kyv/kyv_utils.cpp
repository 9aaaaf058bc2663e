// The pass-through LIFs' chip programming: feature flag, RSS, doorbells.
#include "kyv/kyv_utils.hpp"

#include <atomic>
#include <cstring>

#include "kyv/kyv_rss.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/p4/p4_global.hpp"

namespace {

// Turns pass-through LIF settings into table entries, memory writes and doorbells. The RSS
// functions build a complete image on the stack before writing it, and both indirection table
// paths end in write_indir, which also drops the cached copy. The doorbell functions differ only
// in the update code and data they give to ring. The feature flag is process-wide state that
// starts out false.
constexpr uint32_t KYV_RSS_PARAM_TABLE = 138;
constexpr uint32_t RSS_PARAM_KEY_OFFSET = 2;
constexpr uint32_t RSS_PARAM_SIZE = 42;
constexpr uint32_t INDIR_ENTRIES = 128;
constexpr uint32_t INDIR_LIF_BYTES = 2 * INDIR_ENTRIES;
constexpr uint8_t INDIR_ENTRY_VALID = 0xFF;
constexpr unsigned DB_QID_SHIFT = 24;

bool kyv_supported = false;

void
ring (uint16_t lif, uint8_t qtype, uint8_t upd, uint64_t data)
{
    // Orders earlier memory writes before the doorbell, so that the queue state is in place when
    // the chip reacts to it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    sdk::asic::pd::asic_db_addr_s db = {lif, upd, qtype};
    sdk::asic::pd::asic_ring_db(&db, data);
}

void
write_indir (uint16_t lif, const uint8_t *entries)
{
    const uint64_t base = kyv_rss_indir_lif_addr(lif);
    for (uint32_t i = 0; i < INDIR_ENTRIES; i++) {
        uint8_t two[2] = {entries[2 * i], entries[2 * i + 1]};
        sdk::asic::asic_mem_write(base + 2 * i, two, sizeof(two),
                                  sdk::asic::ASIC_WRITE_MODE_NON_BLOCKING);
    }
    // The entry writes are non-blocking, so the fence comes before the invalidation. Without the
    // invalidation, receive DMA could go on using cached old entries.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(base, INDIR_LIF_BYTES,
                                                  sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_RXDMA);
}

}    // namespace

void
kyv_set_supported (void)
{
    kyv_supported = true;
}

bool
kyv_get_supported (void)
{
    return kyv_supported;
}

void
kyv_clear_supported (void)
{
    kyv_supported = false;
}

void
kyv_program_rss_param (uint16_t lif, uint8_t rss_type, const uint8_t *key, uint16_t key_len)
{
    // A longer key would run past the 42-byte entry. A shorter one leaves zeros at the end.
    SDK_ASSERT(key_len <= RSS_PARAM_SIZE - RSS_PARAM_KEY_OFFSET);
    uint8_t data[RSS_PARAM_SIZE] = {};
    data[1] = rss_type;
    for (uint16_t i = 0; i < key_len; i++) {
        // The key is stored in reverse byte order. For a 40-byte key, key[39] lands in data[2] and
        // key[0] in data[41].
        data[RSS_PARAM_KEY_OFFSET + i] = key[key_len - 1 - i];
    }
    p4pd_global_entry_write(KYV_RSS_PARAM_TABLE, lif, nullptr, nullptr, data, false);
}

uint64_t
kyv_rss_indir_lif_addr (uint16_t lif)
{
    uint64_t tbl_base = kyv_rss_indir_table_base();
    // Each LIF owns 256 bytes of the table, so LIF 3 starts 768 bytes after the base.
    return tbl_base + uint64_t(lif) * INDIR_LIF_BYTES;
}

void
kyv_program_rss_indir_table (uint16_t lif, const uint8_t *indir, uint16_t indir_size,
                             uint8_t num_rqs)
{
    // The size must divide 128 so that whole copies of the host's table fill the LIF's. A table
    // {1, 0} repeats 64 times, giving queue 1 at entry 126 and queue 0 at entry 127.
    SDK_ASSERT(indir_size != 0 && INDIR_ENTRIES % indir_size == 0);
    uint8_t entries[INDIR_LIF_BYTES];
    for (uint32_t i = 0; i < INDIR_ENTRIES; i++) {
        const uint8_t q = indir[i % indir_size];
        SDK_ASSERT(q < num_rqs);
        entries[2 * i] = INDIR_ENTRY_VALID;
        entries[2 * i + 1] = q;
    }
    write_indir(lif, entries);
}

void
kyv_clear_rss_indir_table (uint16_t lif)
{
    const uint8_t zeros[INDIR_LIF_BYTES] = {};
    write_indir(lif, zeros);
}

void
kyv_ring_doorbell (uint16_t lif, uint8_t qid, uint8_t qtype, uint8_t upd)
{
    ring(lif, qtype, upd, uint64_t(qid) << DB_QID_SHIFT);
}

void
kyv_set_doorbell (uint16_t lif, uint8_t qid, uint8_t qtype, uint16_t pindex)
{
    // The queue id sits from bit 24 up and the index in the low 16 bits: queue 1 with index 5
    // gives 0x1000005.
    ring(lif, qtype, KYV_DB_UPD_SET_PINDEX, (uint64_t(qid) << DB_QID_SHIFT) | pindex);
}

void
kyv_clear_doorbell (uint16_t lif, uint8_t qid, uint8_t qtype)
{
    ring(lif, qtype, KYV_DB_UPD_CLEAR, uint64_t(qid) << DB_QID_SHIFT);
}
