// The host interface of a LIF's queue, filter and RDMA commands: Q_IDENTIFY,
// Q_INIT, Q_CONTROL, the receive filters' kinds and the RDMA queue commands
// as the driver writes them into the 64-byte command, and what the card
// answers. Little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Queue types as the driver names them.
enum vorta_qtype : uint8_t {
    VORTA_QTYPE_ADMINQ = 0,
    VORTA_QTYPE_NOTIFYQ = 1,
    VORTA_QTYPE_RXQ = 2,
    VORTA_QTYPE_TXQ = 3,
    VORTA_QTYPE_EQ = 4,
};

// Queue types as the card keeps the queue states.
enum eth_hw_qtype : uint8_t {
    ETH_HW_QTYPE_RX = 0,
    ETH_HW_QTYPE_TX = 1,
    ETH_HW_QTYPE_ADMIN = 2,
    ETH_HW_QTYPE_SVC = 7,
    ETH_HW_QTYPE_EQ = 15,
};

// RX_FILTER_ADD's match, and the kinds of filters a LIF keeps.
enum vorta_rx_filter_match : uint16_t {
    RX_FILTER_MATCH_VLAN = 0,
    RX_FILTER_MATCH_MAC = 1,
    RX_FILTER_MATCH_MAC_VLAN = 2,
};

// Q_INIT flags.
constexpr uint16_t VORTA_QINIT_F_IRQ = 0x01;
constexpr uint16_t VORTA_QINIT_F_ENA = 0x02;
constexpr uint16_t VORTA_QINIT_F_SG = 0x04;
constexpr uint16_t VORTA_QINIT_F_EQ = 0x08;
constexpr uint16_t VORTA_QINIT_F_CMB = 0x10;
constexpr uint16_t VORTA_QINIT_F_DEBUG = 0x80;

// Queue features; the LIF feature that allows time stamps.
constexpr uint64_t VORTA_Q_F_2X_CQ_DESC = 0x20;
constexpr uint64_t VORTA_RXQ_F_HWSTAMP = 0x10000;
constexpr uint64_t VORTA_TXQ_F_HWSTAMP = 0x10000;
constexpr uint64_t VORTA_ETH_HW_TIMESTAMP = 0x100000;

// Ring addresses the driver hands over lie below this.
constexpr uint64_t VORTA_HOST_ADDR_LIMIT = 1ull << 52;

struct __attribute__((packed)) vorta_q_identify_cmd {
    uint8_t opcode;
    uint8_t rsvd;
    uint16_t lif_index;
    uint8_t type;
    uint8_t ver;
    uint8_t rsvd2[58];
};

struct __attribute__((packed)) vorta_q_identify_comp {
    uint8_t status;
    uint8_t rsvd[3];
    uint8_t ver;
    uint8_t rsvd2[11];
};

// Written into the command's response data.
struct __attribute__((packed)) vorta_q_identity {
    uint8_t version;
    uint8_t supported;    // bit n: version n is offered
    uint8_t rsvd[6];
    uint64_t features;
    uint16_t desc_sz;
    uint16_t comp_sz;
    uint16_t sg_desc_sz;
    uint16_t max_sg_elems;
    uint16_t sg_desc_stride;
};

struct __attribute__((packed)) vorta_q_init_cmd {
    uint8_t opcode;
    uint8_t rsvd;
    uint16_t lif_index;
    uint8_t type;
    uint8_t ver;
    uint8_t rsvd1[2];
    uint32_t index;
    uint16_t pid;
    uint16_t intr_index;    // the EQ id with VORTA_QINIT_F_EQ
    uint16_t flags;
    uint8_t cos;
    uint8_t ring_size;      // log2 of the descriptors
    uint64_t ring_base;
    uint64_t cq_ring_base;
    uint64_t sg_ring_base;
    uint8_t rsvd2[12];
    uint64_t features;
};

struct __attribute__((packed)) vorta_q_init_comp {
    uint8_t status;
    uint8_t rsvd[3];
    uint32_t hw_index;
    uint8_t hw_type;
    uint8_t rsvd2[7];
};

struct __attribute__((packed)) vorta_q_control_cmd {
    uint8_t opcode;
    uint8_t type;
    uint16_t lif_index;
    uint32_t index;
    uint8_t oper;    // 1 enable, 0 disable, else the bit stays
    uint8_t rsvd[55];
};

// RDMA_CREATE_EQ, RDMA_CREATE_CQ, RDMA_CREATE_ADMINQ (RDMA_RESET_LIF reads
// only the opcode and lif_index).
struct __attribute__((packed)) vorta_rdma_queue_cmd {
    uint8_t opcode;
    uint8_t rsvd;
    uint16_t lif_index;
    uint32_t qid;
    uint32_t cid;    // EQ: interrupt; CQ: its EQ; AQ: its CQ
    uint8_t rsvd1[2];
    uint8_t depth_log2;
    uint8_t stride_log2;
    uint64_t dma_addr;
    uint8_t rsvd2[40];
};

static_assert(sizeof(vorta_q_identify_cmd) == 64);
static_assert(sizeof(vorta_q_identify_comp) == 16);
static_assert(offsetof(vorta_q_identity, features) == 8);
static_assert(offsetof(vorta_q_identity, sg_desc_stride) == 24);
static_assert(sizeof(vorta_q_init_cmd) == 64);
static_assert(offsetof(vorta_q_init_cmd, ring_base) == 20);
static_assert(offsetof(vorta_q_init_cmd, features) == 56);
static_assert(sizeof(vorta_q_init_comp) == 16);
static_assert(offsetof(vorta_q_init_comp, hw_type) == 8);
static_assert(sizeof(vorta_q_control_cmd) == 64);
static_assert(offsetof(vorta_q_control_cmd, oper) == 8);
static_assert(sizeof(vorta_rdma_queue_cmd) == 64);
static_assert(offsetof(vorta_rdma_queue_cmd, depth_log2) == 14);
static_assert(offsetof(vorta_rdma_queue_cmd, dma_addr) == 16);
