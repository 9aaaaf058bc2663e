// The pass-through database: header, PF entries and VF records.
#include "kyv_db.hpp"

#include <cstring>

#include "common/device_fatal.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/kyv_dev.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/pal/pal.hpp"

// Keeps one record per pass-through VF in card memory, grouped by parent PF. kyv_db_init must run
// first: it lays out the header and marks the records unwritten. UpdateLifPersistentDB then
// gathers a LIF's fields into a record, and kyv_db_write_record finds or claims the PF's entry and
// stores it. The header is read back from card memory for each record, as the process keeps only
// its address.
uint64_t kyv_persistent_header_addr = 0;

namespace {

bool kyv_db_initialized = false;
// Covers a record's first four fields, so an unwritten one shows VF index 0xFFFF, which no stored
// record can have because indices of 128 and above are dropped.
constexpr uint8_t UNWRITTEN[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void
write_header (const kyv_db_header_s &hdr)
{
    sdk::lib::pal_mem_wr(kyv_persistent_header_addr, reinterpret_cast<const uint8_t *>(&hdr),
                         sizeof(hdr), 0);
}

// The header as card memory has it; a header without the magic means the
// database was overwritten, which no record may be written over.
kyv_db_header_s
read_header (void)
{
    // Before kyv_db_init the header address is 0, and the read would go there.
    SDK_ASSERT(kyv_db_initialized);
    kyv_db_header_s hdr;
    sdk::lib::pal_mem_rd(kyv_persistent_header_addr, reinterpret_cast<uint8_t *>(&hdr),
                         sizeof(hdr), 0);
    if (hdr.magic != KYV_DB_MAGIC) {
        device_fatal("pass-through database header at {:#x} has lost its magic number",
                  kyv_persistent_header_addr);
    }
    return hdr;
}

// 0x12340 becomes 0x48D. The low six bits are dropped, so a base must be 64-byte aligned to be
// recovered, and 32 bits reach addresses below 2^38.
uint32_t
addr64 (uint64_t addr)
{
    return uint32_t(addr >> 6);
}

}    // namespace

void
kyv_db_init (uint64_t tx_base)
{
    // The first caller's tx_base fixes the place; later calls change nothing.
    if (kyv_db_initialized) {
        return;
    }
    kyv_db_header_s hdr = {};
    hdr.magic = KYV_DB_MAGIC;
    hdr.one = 1;
    hdr.sixty_four = 64;
    hdr.vfs_per_pf = KYV_DB_VFS_PER_PF;
    hdr.record_size = KYV_DB_RECORD_SIZE;
    for (uint32_t i = 0; i < KYV_DB_PF_ENTRIES; i++) {
        hdr.pf_lif[i] = KYV_DB_FREE_PF;
        hdr.area_offset[i] = sizeof(hdr) + KYV_DB_PF_AREA * i;
    }
    // Must be set before write_header(), which writes to this address.
    kyv_persistent_header_addr = tx_base + KYV_DB_OFFSET;
    write_header(hdr);
    for (uint32_t pf = 0; pf < KYV_DB_PF_ENTRIES_USED; pf++) {
        for (uint32_t vf = 0; vf < KYV_DB_VFS_PER_PF; vf++) {
            sdk::lib::pal_mem_wr(kyv_persistent_header_addr + hdr.area_offset[pf] +
                                     uint64_t(vf) * KYV_DB_RECORD_SIZE,
                                 UNWRITTEN, sizeof(UNWRITTEN), 0);
        }
    }
    kyv_db_initialized = true;
}

// Card memory keeps its contents until the next kyv_db_init rewrites the header and the marks.
void
kyv_db_forget (void)
{
    kyv_db_initialized = false;
    kyv_persistent_header_addr = 0;
}

void
kyv_db_write_record (const kyv_db_record_s &rec)
{
    kyv_db_header_s hdr = read_header();
    if (rec.vf_index >= hdr.vfs_per_pf) {
        return;
    }
    // Entries are claimed in order of arrival: the first PF gets 0, the second 1, and a third
    // finds no match and is dropped.
    uint32_t entry = 0;
    while (entry < hdr.pf_entries_used && hdr.pf_lif[entry] != rec.pf_lif) {
        entry++;
    }
    if (entry == hdr.pf_entries_used) {
        if (hdr.pf_entries_used >= KYV_DB_PF_ENTRIES_USED) {
            return;
        }
        hdr.pf_lif[entry] = rec.pf_lif;
        hdr.pf_entries_used++;
        write_header(hdr);
        NIC_LOG_INFO("pf_lif_base: {}", rec.pf_lif);
    }
    // For entry 1 and VF 3 this is 64 + 8192 + 3 * 64 = 8448 bytes past the header.
    sdk::lib::pal_mem_wr(kyv_persistent_header_addr + hdr.area_offset[entry] +
                             uint64_t(rec.vf_index) * KYV_DB_RECORD_SIZE,
                         reinterpret_cast<const uint8_t *>(&rec), sizeof(rec), 0);
}

// Rewrites the whole record from the LIF's present fields, so it must be called again after a
// change to show there. A LIF without a PF is filed under PF 0.
void
KyvLif::UpdateLifPersistentDB (void)
{
    kyv_db_record_s rec = {};
    rec.pf_lif = pf_lif ? uint16_t(pf_lif->hal_lif_info.lif_id) : 0;
    rec.vf_index = dev->VfIndex();
    rec.hw_lif = uint16_t(HwLifId());
    rec.resource_id = kyv_resource_id;
    rec.num_active_txq = num_active_txq;
    rec.num_active_rxq = num_active_rxq;
    rec.num_intrs = num_intrs;
    rec.lif_state = uint8_t(lif_pstate.state);
    rec.stats_buf_size = stats_buf_size;
    rec.status_buf_size = status_buf_size;
    rec.tx_sop_queue_base = addr64(kyv_tx_sop_queue_base);
    rec.tx_pref_queue_base = addr64(kyv_tx_pref_queue_base);
    rec.tx_tso_hdr_buf_base = addr64(kyv_tx_tso_hdr_buf_base);
    rec.tx_stats_base = addr64(kyv_tx_stats_base);
    rec.tx_cq_state_base = addr64(kyv_tx_cq_state_base);
    rec.rx_sop_queue_base = addr64(kyv_rx_sop_queue_base);
    rec.rx_pref_queue_base = addr64(kyv_rx_pref_queue_base);
    rec.rx_stats_base = addr64(kyv_rx_stats_base);
    rec.dma_stats_iova = dma_stats_iova;
    rec.dma_status_iova = dma_status_iova;
    kyv_db_write_record(rec);
}
