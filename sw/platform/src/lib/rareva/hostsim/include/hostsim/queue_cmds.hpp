// The admin-queue commands a driver sends to set up and steer its data
// queues: Q_INIT with the rings it hands over (answered with the queue's
// hw_index and hw_type, which its doorbell carries), Q_CONTROL, and
// LIF_SETATTR of the LIF's RSS (hash types, 40-byte key, the bus address of
// the indirection table, one byte per entry).
#pragma once

#include <array>
#include <cstdint>

#include "rareva/vorta_if.hpp"
#include "rareva/vorta_qcmds.hpp"

namespace hostsim {

struct q_init_s {
    uint16_t lif_index = 0;
    uint8_t type = VORTA_QTYPE_TXQ;    // as the driver names queue types
    uint8_t ver = 0;
    uint32_t index = 0;
    uint16_t pid = 0;
    uint16_t intr_index = 0;
    uint16_t flags = 0;                // VORTA_QINIT_F_
    uint8_t ring_size = 0;             // log2 of the descriptors
    uint64_t ring = 0;
    uint64_t cq_ring = 0;
    uint64_t sg_ring = 0;
};

struct q_hw_s {
    uint32_t hw_index;
    uint8_t hw_type;
};

vorta_dev_cmd q_init_cmd(const q_init_s &q);
q_hw_s q_init_answer(const vorta_dev_cmd_comp &comp);

constexpr uint8_t Q_DISABLE = 0;
constexpr uint8_t Q_ENABLE = 1;
vorta_dev_cmd q_control_cmd(uint16_t lif_index, uint8_t type, uint32_t index, uint8_t oper);

constexpr uint8_t LIF_ATTR_RSS = 5;
constexpr size_t RSS_KEY_SIZE = 40;
using rss_key = std::array<uint8_t, RSS_KEY_SIZE>;
vorta_dev_cmd rss_set_cmd(uint16_t lif_index, uint16_t types, const rss_key &key,
                          uint64_t indir_addr);

}    // namespace hostsim
