// A pass-through VF's driver as it talks through its PF's command page:
// the pass-through message (opcode 100 with the VF index, the pass-through
// record from byte 8), and the VF_INIT it builds from a description of the
// VF's queues, interrupts and RSS: the command record, the VF configuration
// for the command data and the parameter blob for host memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "rareva/vorta_if.hpp"

namespace hostsim {

// The record's first 56 bytes go into the command from byte 8.
vorta_dev_cmd kyv_message(uint16_t vf_index, std::span<const uint8_t> record);

struct kyv_vf_init {
    struct txq {
        uint64_t ring = 0x100000, comp = 0x110000;
        uint16_t size = 1024, pindex = 3, cindex = 2, comp_pindex = 1, gen = 1, comp_gen = 0;
        uint16_t intr = 0;
    };
    struct rxq {
        uint64_t ring1 = 0x200000, ring2 = 0x210000, comp = 0x220000;
        uint16_t r1_pindex = 5, r1_cindex = 4, r2_pindex = 0, r2_cindex = 0;
        uint16_t r1_size = 1024, r2_size = 0, comp_pindex = 7, type0_len = 2048;
        uint16_t r1_type1_len = 0, r2_type1_len = 0;
        uint8_t intr = 1, r1_gen = 1, r2_gen = 0, comp_gen = 1;
    };
    struct intr {
        uint8_t imr = 0, pending = 0;
        uint16_t level = 0;
        uint32_t rate = 0;
    };

    uint8_t version = 1;
    uint16_t cfg_size = 56;
    uint32_t dma_buf_size = 4096;
    uint64_t blob_addr = 0x40000;    // bus address in the PF's host memory
    uint32_t intr_type = 3;
    uint8_t automask = 0;
    uint64_t stats_addr = 0x50000, status_addr = 0x51000;
    uint16_t stats_size = 512, status_size = 128;
    uint16_t mtu = 1500;
    uint32_t hash_types = 0x1;
    uint8_t hash_func = 1, key_size = 40, indir_size = 4;
    std::vector<uint8_t> indir = {0, 1, 0, 1};
    std::vector<txq> txqs = std::vector<txq>(2);
    std::vector<rxq> rxqs = std::vector<rxq>(2);
    std::vector<intr> intrs = std::vector<intr>(4);
    // The counts the configuration claims; -1: the records'.
    int num_txq = -1, num_rxq = -1, num_intrs = -1;

    uint32_t ntx(void) const;
    uint32_t nrx(void) const;
    uint32_t nintr(void) const;
    uint16_t tx_offset(void) const { return 176; }
    uint16_t rx_offset(void) const;
    uint16_t intr_offset(void) const;

    // The 56-byte pass-through record of KYV_CMD_VF_INIT.
    std::vector<uint8_t> record(void) const;
    // The VF configuration, for the command data.
    std::vector<uint8_t> cfg(void) const;
    // The parameter blob: RSS block, Tx, Rx and interrupt records.
    std::vector<uint8_t> blob(void) const;

    template <typename T>
    static void put(std::vector<uint8_t> &b, size_t at, T v)
    {
        if (b.size() < at + sizeof(v)) {
            b.resize(at + sizeof(v));
        }
        memcpy(b.data() + at, &v, sizeof(v));
    }
};

}    // namespace hostsim
