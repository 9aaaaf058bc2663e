// A pass-through VF driver's messages and VF_INIT blob.
#include "hostsim/kyv_vf.hpp"

#include <algorithm>
#include <cstring>

namespace hostsim {

namespace {

constexpr uint8_t KYV_MESSAGE = 100;
// The record fills the rest of the 64-byte command: 8 + 56 = 64.
constexpr size_t RECORD_OFFSET = 8;
constexpr size_t RECORD_SIZE = 56;
constexpr uint8_t KYV_VF_INIT = 2;
// The RSS block is 8 bytes of head, the 40-byte key at byte 8 and the 128-byte indirection table
// at byte 48, which makes 176. The other sizes are per entry.
constexpr size_t RSS_SIZE = 176, TXQ_SIZE = 40, RXQ_SIZE = 56, INTR_SIZE = 8;
constexpr size_t RSS_KEY_LEN = 40, RSS_INDIR_LEN = 128;

}    // namespace

vorta_dev_cmd
kyv_message (uint16_t vf_index, std::span<const uint8_t> record)
{
    vorta_dev_cmd cmd{};
    cmd.opcode = KYV_MESSAGE;
    cmd.lif_index = vf_index;
    // A longer record is cut at 56 bytes so that the copy stays inside the command; a shorter one
    // leaves the tail zero.
    memcpy(reinterpret_cast<uint8_t *>(&cmd) + RECORD_OFFSET, record.data(),
           std::min(record.size(), RECORD_SIZE));
    return cmd;
}

uint32_t
kyv_vf_init::ntx (void) const
{
    // A negative count means as many as the vector holds; zero or more is announced as it stands,
    // even where it differs from the vector. nrx() and nintr() follow the same rule.
    return num_txq < 0 ? uint32_t(txqs.size()) : uint32_t(num_txq);
}

uint32_t
kyv_vf_init::nrx (void) const
{
    return num_rxq < 0 ? uint32_t(rxqs.size()) : uint32_t(num_rxq);
}

uint32_t
kyv_vf_init::nintr (void) const
{
    return num_intrs < 0 ? uint32_t(intrs.size()) : uint32_t(num_intrs);
}

uint16_t
kyv_vf_init::rx_offset (void) const
{
    // The offset follows the announced count, not the vector: two announced transmit queues put
    // the receive entries 80 bytes past tx_offset().
    return uint16_t(tx_offset() + TXQ_SIZE * ntx());
}

uint16_t
kyv_vf_init::intr_offset (void) const
{
    return uint16_t(rx_offset() + RXQ_SIZE * nrx());
}

std::vector<uint8_t>
kyv_vf_init::record (void) const
{
    // The size is what kyv_message copies whole. Bytes that are not set below, such as 48 to 55,
    // go out as zero.
    std::vector<uint8_t> r(RECORD_SIZE);
    r[0] = KYV_VF_INIT;
    r[1] = version;
    put<uint16_t>(r, 2, cfg_size);
    put<uint32_t>(r, 4, dma_buf_size);
    put<uint64_t>(r, 8, blob_addr);
    put<uint32_t>(r, 16, intr_type);
    r[20] = automask;
    r[21] = 0;    // the RSS block opens the blob
    put<uint16_t>(r, 22, tx_offset());
    put<uint16_t>(r, 24, rx_offset());
    put<uint16_t>(r, 26, intr_offset());
    put<uint16_t>(r, 28, stats_size);
    put<uint16_t>(r, 30, status_size);
    put<uint64_t>(r, 32, stats_addr);
    put<uint64_t>(r, 40, status_addr);
    return r;
}

std::vector<uint8_t>
kyv_vf_init::cfg (void) const
{
    std::vector<uint8_t> d(RECORD_SIZE);
    put<uint32_t>(d, 8, ntx());
    put<uint32_t>(d, 12, nrx());
    put<uint32_t>(d, 16, nintr());
    put<uint16_t>(d, 20, mtu);
    return d;
}

std::vector<uint8_t>
kyv_vf_init::blob (void) const
{
    // One transmit queue, one receive queue and two interrupts take 176 + 40 + 56 + 16 = 288
    // bytes.
    std::vector<uint8_t> b(RSS_SIZE + TXQ_SIZE * txqs.size() + RXQ_SIZE * rxqs.size() +
                           INTR_SIZE * intrs.size());
    put<uint32_t>(b, 0, hash_types);
    b[4] = hash_func;
    b[5] = key_size;
    b[6] = indir_size;
    // The key is a fixed pattern, 0xA0 up to 0xC7, written in full whatever key_size says.
    for (size_t i = 0; i < RSS_KEY_LEN; i++) {
        b[8 + i] = uint8_t(0xA0 + i);
    }
    // The cut at 128 entries keeps a long table from running past byte 176 into what follows the
    // RSS block.
    memcpy(b.data() + 48, indir.data(), std::min(indir.size(), RSS_INDIR_LEN));
    for (size_t q = 0; q < txqs.size(); q++) {
        const txq &t = txqs[q];
        const size_t o = tx_offset() + TXQ_SIZE * q;
        // The width of each put follows the type of the field passed, so those field types are
        // part of the layout.
        put(b, o, t.ring);
        put(b, o + 8, t.comp);
        put(b, o + 24, t.size);
        put(b, o + 28, t.pindex);
        put(b, o + 30, t.cindex);
        put(b, o + 32, t.comp_pindex);
        put(b, o + 34, t.gen);
        put(b, o + 36, t.comp_gen);
        put(b, o + 38, t.intr);
    }
    for (size_t q = 0; q < rxqs.size(); q++) {
        const rxq &r = rxqs[q];
        const size_t o = rx_offset() + RXQ_SIZE * q;
        put(b, o, r.ring1);
        put(b, o + 8, r.ring2);
        put(b, o + 16, r.comp);
        put(b, o + 32, r.r1_pindex);
        put(b, o + 34, r.r1_cindex);
        put(b, o + 36, r.r2_pindex);
        put(b, o + 38, r.r2_cindex);
        put(b, o + 40, r.r1_size);
        put(b, o + 42, r.r2_size);
        put(b, o + 44, r.comp_pindex);
        put(b, o + 46, r.type0_len);
        put(b, o + 48, r.r1_type1_len);
        put(b, o + 50, r.r2_type1_len);
        b[o + 52] = r.intr;
        b[o + 53] = r.r1_gen;
        b[o + 54] = r.r2_gen;
        b[o + 55] = r.comp_gen;
    }
    for (size_t i = 0; i < intrs.size(); i++) {
        const size_t o = intr_offset() + INTR_SIZE * i;
        b[o] = intrs[i].imr;
        b[o + 1] = intrs[i].pending;
        put(b, o + 2, intrs[i].level);
        put(b, o + 4, intrs[i].rate);
    }
    return b;
}

}    // namespace hostsim
