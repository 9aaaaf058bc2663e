// The host interface of an Ethernet PCIe function, as the card and the host
// driver both see it: the 4096-byte device-command page (information block
// and one-slot command mailbox), the command and completion records, the
// opcodes, the status codes, the identities, the notify event, the queue
// records and the host port and LIF information blocks. Every multi-byte
// field is little endian; the layouts are fixed by the static_asserts below
// and must never change.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- the page

constexpr uint32_t VORTA_DEV_INFO_SIGNATURE = 0x44455649;
constexpr uint8_t VORTA_DEV_INFO_VERSION = 1;
constexpr uint32_t VORTA_DEV_PAGE_SIZE = 4096;
constexpr uint32_t VORTA_DEV_INFO_REGS_SIZE = 2048;
constexpr uint32_t VORTA_DEV_CMD_REGS_OFFSET = 2048;
constexpr uint32_t VORTA_DEV_CMD_REGS_SIZE = 2048;
constexpr uint32_t VORTA_DEV_CMD_DATA_SIZE = 1912;
constexpr uint32_t VORTA_DEV_INFO_STR_LEN = 32;
constexpr uint32_t VORTA_DEV_DOORBELL_POSTED = 0x1;

// fw_status: bit 0 firmware running, bits 4-7 a generation counter that
// advances on a graceful or recovery start-up; bits 1-3 are always 0.
constexpr uint8_t VORTA_FW_STS_RUNNING = 0x01;
constexpr uint8_t VORTA_FW_STS_GENERATION_SHIFT = 4;
constexpr uint8_t VORTA_FW_STS_GENERATION_MASK = 0xF0;

constexpr uint8_t vorta_fw_status_generation(uint8_t fw_status)
{
    return (fw_status & VORTA_FW_STS_GENERATION_MASK) >> VORTA_FW_STS_GENERATION_SHIFT;
}

constexpr bool vorta_fw_status_running(uint8_t fw_status)
{
    return (fw_status & VORTA_FW_STS_RUNNING) != 0;
}

// The next fw_status: the generation advanced by one (modulo 16) when asked.
constexpr uint8_t vorta_fw_status_next(uint8_t fw_status, bool running, bool advance_generation)
{
    const uint8_t gen = (vorta_fw_status_generation(fw_status) + (advance_generation ? 1 : 0)) & 0xF;
    return static_cast<uint8_t>((gen << VORTA_FW_STS_GENERATION_SHIFT) | (running ? 1 : 0));
}

// Written by the card only; the first 76 bytes are used, the rest stays 0.
struct vorta_dev_info_regs {
    uint32_t signature;
    uint8_t version;
    uint8_t asic_type;
    uint8_t asic_rev;
    uint8_t fw_status;
    uint32_t fw_heartbeat;
    char fw_version[VORTA_DEV_INFO_STR_LEN];
    char serial_num[VORTA_DEV_INFO_STR_LEN];
    uint8_t rsvd[VORTA_DEV_INFO_REGS_SIZE - 76];
};

// One device command; admin-queue descriptors carry the same record.
struct vorta_dev_cmd {
    uint8_t opcode;
    uint8_t ver;    // attribute, version or QoS group, by opcode
    uint16_t lif_index;
    uint8_t data[60];
};

struct vorta_dev_cmd_comp {
    uint8_t status;    // written last, just before done
    uint8_t ver;       // answer version, or 0xFF from a LIF's dispatcher
    uint8_t data[14];
};

// The mailbox: the driver writes cmd and data, clears done and sets bit 0
// of doorbell; the card clears doorbell, serves, writes comp with status
// last, fences, then sets done to 1.
struct vorta_dev_cmd_regs {
    uint32_t doorbell;
    uint32_t done;
    vorta_dev_cmd cmd;
    vorta_dev_cmd_comp comp;
    uint8_t rsvd[48];
    uint8_t data[VORTA_DEV_CMD_DATA_SIZE];
};

struct vorta_dev_regs {
    vorta_dev_info_regs info;
    vorta_dev_cmd_regs devcmd;
};

static_assert(offsetof(vorta_dev_info_regs, signature) == 0);
static_assert(offsetof(vorta_dev_info_regs, version) == 4);
static_assert(offsetof(vorta_dev_info_regs, asic_type) == 5);
static_assert(offsetof(vorta_dev_info_regs, asic_rev) == 6);
static_assert(offsetof(vorta_dev_info_regs, fw_status) == 7);
static_assert(offsetof(vorta_dev_info_regs, fw_heartbeat) == 8);
static_assert(offsetof(vorta_dev_info_regs, fw_version) == 12);
static_assert(offsetof(vorta_dev_info_regs, serial_num) == 44);
static_assert(offsetof(vorta_dev_info_regs, rsvd) == 76);
static_assert(sizeof(vorta_dev_info_regs) == VORTA_DEV_INFO_REGS_SIZE);

static_assert(offsetof(vorta_dev_cmd, opcode) == 0);
static_assert(offsetof(vorta_dev_cmd, ver) == 1);
static_assert(offsetof(vorta_dev_cmd, lif_index) == 2);
static_assert(offsetof(vorta_dev_cmd, data) == 4);
static_assert(sizeof(vorta_dev_cmd) == 64);

static_assert(offsetof(vorta_dev_cmd_comp, status) == 0);
static_assert(offsetof(vorta_dev_cmd_comp, ver) == 1);
static_assert(offsetof(vorta_dev_cmd_comp, data) == 2);
static_assert(sizeof(vorta_dev_cmd_comp) == 16);

static_assert(offsetof(vorta_dev_cmd_regs, doorbell) == 0);
static_assert(offsetof(vorta_dev_cmd_regs, done) == 4);
static_assert(offsetof(vorta_dev_cmd_regs, cmd) == 8);
static_assert(offsetof(vorta_dev_cmd_regs, comp) == 72);
static_assert(offsetof(vorta_dev_cmd_regs, rsvd) == 88);
static_assert(offsetof(vorta_dev_cmd_regs, data) == 136);
static_assert(sizeof(vorta_dev_cmd_regs) == VORTA_DEV_CMD_REGS_SIZE);

static_assert(offsetof(vorta_dev_regs, info) == 0);
static_assert(offsetof(vorta_dev_regs, devcmd) == VORTA_DEV_CMD_REGS_OFFSET);
static_assert(sizeof(vorta_dev_regs) == VORTA_DEV_PAGE_SIZE);

// ------------------------------------------------------------- the opcodes

// Who serves an opcode: the device itself when it arrives on the page, a
// LIF (on the page through the device, or on its admin queue), or both.
// A LIF also names a few opcodes it never serves (NOP, LIF_IDENTIFY).
enum vorta_opcode_level : uint8_t {
    VORTA_OP_DEV = 0x1,
    VORTA_OP_LIF = 0x2,
    VORTA_OP_BOTH = VORTA_OP_DEV | VORTA_OP_LIF,
};

// X(code, NAME, level)
#define VORTA_OPCODES(X)                        \
    X(0, NOP, VORTA_OP_BOTH)                    \
    X(1, IDENTIFY, VORTA_OP_DEV)                \
    X(2, INIT, VORTA_OP_DEV)                    \
    X(3, RESET, VORTA_OP_DEV)                   \
    X(4, GETATTR, VORTA_OP_DEV)                 \
    X(5, SETATTR, VORTA_OP_DEV)                 \
    X(10, PORT_IDENTIFY, VORTA_OP_DEV)          \
    X(11, PORT_INIT, VORTA_OP_DEV)              \
    X(12, PORT_RESET, VORTA_OP_DEV)             \
    X(13, PORT_GETATTR, VORTA_OP_DEV)           \
    X(14, PORT_SETATTR, VORTA_OP_DEV)           \
    X(20, LIF_IDENTIFY, VORTA_OP_BOTH)          \
    X(21, LIF_INIT, VORTA_OP_DEV)               \
    X(22, LIF_RESET, VORTA_OP_DEV)              \
    X(23, LIF_GETATTR, VORTA_OP_LIF)            \
    X(24, LIF_SETATTR, VORTA_OP_LIF)            \
    X(25, LIF_SETPHC, VORTA_OP_LIF)             \
    X(30, RX_MODE_SET, VORTA_OP_LIF)            \
    X(31, RX_FILTER_ADD, VORTA_OP_LIF)          \
    X(32, RX_FILTER_DEL, VORTA_OP_LIF)          \
    X(39, Q_IDENTIFY, VORTA_OP_LIF)             \
    X(40, Q_INIT, VORTA_OP_LIF)                 \
    X(41, Q_CONTROL, VORTA_OP_LIF)              \
    X(50, RDMA_RESET_LIF, VORTA_OP_LIF)         \
    X(51, RDMA_CREATE_EQ, VORTA_OP_LIF)         \
    X(52, RDMA_CREATE_CQ, VORTA_OP_LIF)         \
    X(53, RDMA_CREATE_ADMINQ, VORTA_OP_LIF)     \
    X(60, VF_GETATTR, VORTA_OP_DEV)             \
    X(61, VF_SETATTR, VORTA_OP_DEV)             \
    X(100, KYV_MESSAGE, VORTA_OP_DEV)           \
    X(235, HII_IDENTIFY, VORTA_OP_DEV)          \
    X(236, HII_GETATTR, VORTA_OP_DEV)           \
    X(237, HII_SETATTR, VORTA_OP_DEV)           \
    X(238, HII_INIT, VORTA_OP_DEV)              \
    X(239, HII_RESET, VORTA_OP_DEV)             \
    X(240, QOS_CLASS_IDENTIFY, VORTA_OP_DEV)    \
    X(241, QOS_CLASS_INIT, VORTA_OP_DEV)        \
    X(242, QOS_CLASS_RESET, VORTA_OP_DEV)       \
    X(243, QOS_CLASS_UPDATE, VORTA_OP_DEV)      \
    X(244, QOS_CLEAR_STATS, VORTA_OP_DEV)       \
    X(245, QOS_RESET, VORTA_OP_DEV)             \
    X(252, FW_DOWNLOAD, VORTA_OP_BOTH)          \
    X(253, FW_CONTROL, VORTA_OP_BOTH)           \
    X(254, FW_DOWNLOAD_V1, VORTA_OP_BOTH)       \
    X(255, FW_CONTROL_V1, VORTA_OP_BOTH)

enum vorta_cmd_opcode : uint8_t {
#define VORTA_OPCODE_ENUM(code, name, level) VORTA_CMD_##name = code,
    VORTA_OPCODES(VORTA_OPCODE_ENUM)
#undef VORTA_OPCODE_ENUM
};

// Who serves or names the opcode; 0 for an opcode the interface lacks.
constexpr uint8_t vorta_opcode_levels(uint16_t opcode)
{
    switch (opcode) {
#define VORTA_OPCODE_LEVEL(code, name, level) \
    case code:                                \
        return level;
        VORTA_OPCODES(VORTA_OPCODE_LEVEL)
#undef VORTA_OPCODE_LEVEL
    default:
        return 0;
    }
}

// The opcode's name when one of the levels in mask names it, else "UNKNOWN".
constexpr const char *vorta_opcode_name(uint16_t opcode, uint8_t mask)
{
    if ((vorta_opcode_levels(opcode) & mask) == 0) {
        return "UNKNOWN";
    }
    switch (opcode) {
#define VORTA_OPCODE_NAME(code, name, level) \
    case code:                               \
        return "VORTA_CMD_" #name;
        VORTA_OPCODES(VORTA_OPCODE_NAME)
#undef VORTA_OPCODE_NAME
    default:
        return "UNKNOWN";
    }
}

// ------------------------------------------------------------ status codes

enum vorta_status_code : uint8_t {
    VORTA_RC_SUCCESS = 0,
    VORTA_RC_EVERSION = 1,
    VORTA_RC_EOPCODE = 2,
    VORTA_RC_EIO = 3,
    VORTA_RC_EPERM = 4,
    VORTA_RC_EQID = 5,
    VORTA_RC_EQTYPE = 6,
    VORTA_RC_ENOENT = 7,
    VORTA_RC_EINTR = 8,
    VORTA_RC_EAGAIN = 9,
    VORTA_RC_ENOMEM = 10,
    VORTA_RC_EFAULT = 11,
    VORTA_RC_EBUSY = 12,
    VORTA_RC_EEXIST = 13,
    VORTA_RC_EINVAL = 14,
    VORTA_RC_ENOSPC = 15,
    VORTA_RC_ERANGE = 16,
    VORTA_RC_BAD_ADDR = 17,
    VORTA_RC_DEV_CMD = 18,
    VORTA_RC_ENOSUPP = 19,
    VORTA_RC_ERROR = 29,
    VORTA_RC_ERDMA = 30,
    VORTA_RC_VF_NOT_FOUND = 31,    // the driver has no name for it
    VORTA_RC_BAD_FW = 32,
};

// Completion byte 1 of every command a LIF's dispatcher served.
constexpr uint8_t VORTA_COMP_LIF_MARK = 0xFF;

// -------------------------------------------------------------- identities

// The answers of IDENTIFY, LIF_IDENTIFY and PORT_IDENTIFY, written into the
// page's data area; every byte the record leaves unnamed reads 0.
constexpr uint8_t VORTA_IDENTITY_VERSION = 1;

struct __attribute__((packed)) vorta_dev_identity {
    uint8_t rsvd0[4];
    uint8_t version;
    uint8_t rsvd1[3];
    uint32_t nlifs;
    uint32_t nintrs;
    uint32_t ndbpgs_per_lif;    // doorbell pages of each LIF
    uint32_t intr_coal_mult;    // microseconds to device units: x mult / div
    uint32_t intr_coal_div;
    uint32_t eq_count;
    uint8_t rsvd2[VORTA_DEV_CMD_DATA_SIZE - 32];
};

static_assert(offsetof(vorta_dev_identity, version) == 4);
static_assert(offsetof(vorta_dev_identity, nlifs) == 8);
static_assert(offsetof(vorta_dev_identity, nintrs) == 12);
static_assert(offsetof(vorta_dev_identity, ndbpgs_per_lif) == 16);
static_assert(offsetof(vorta_dev_identity, intr_coal_mult) == 20);
static_assert(offsetof(vorta_dev_identity, intr_coal_div) == 24);
static_assert(offsetof(vorta_dev_identity, eq_count) == 28);
static_assert(sizeof(vorta_dev_identity) == VORTA_DEV_CMD_DATA_SIZE);

// LIF capabilities.
constexpr uint64_t VORTA_LIF_CAP_ETH = 0x1;
constexpr uint64_t VORTA_LIF_CAP_RDMA = 0x2;

// Queue counts by the driver's queue type (vorta_qtype), admin first.
constexpr uint32_t VORTA_LIF_IDENTITY_QTYPES = 5;

// One RDMA queue kind: its type, how many the LIF has and the first one.
struct __attribute__((packed)) vorta_lif_rdma_queue {
    uint8_t qtype;
    uint8_t rsvd[3];
    uint32_t count;
    uint32_t first;
};

// The RDMA queue records, in this order; the event queues' count is the
// one the driver reads as the LIF's event-queue count.
enum vorta_lif_rdma_queue_index : uint8_t {
    VORTA_LIF_RDMA_ADMINQ = 0,
    VORTA_LIF_RDMA_SQ = 1,
    VORTA_LIF_RDMA_RQ = 2,
    VORTA_LIF_RDMA_CQ = 3,
    VORTA_LIF_RDMA_EQ = 4,
    VORTA_LIF_RDMA_QUEUE_KINDS = 5,
};

struct __attribute__((packed)) vorta_lif_identity {
    uint64_t capabilities;         // VORTA_LIF_CAP_
    uint8_t version;
    uint8_t rsvd0[3];
    uint32_t max_ucast_filters;
    uint32_t max_mcast_filters;
    uint16_t rss_ind_tbl_sz;       // entries of the RSS indirection table
    uint32_t min_mtu;
    uint32_t max_mtu;
    uint16_t max_tx_sg_elems;      // SG elements of one transmit descriptor
    uint8_t rsvd1[136];
    uint64_t eth_features;
    uint32_t queue_count[VORTA_LIF_IDENTITY_QTYPES];
    uint8_t rsvd2[196];
    uint8_t rdma_info[32];         // the RDMA block's fixed part, with RDMA only
    vorta_lif_rdma_queue rdma_queues[VORTA_LIF_RDMA_QUEUE_KINDS];
    uint8_t rsvd3[VORTA_DEV_CMD_DATA_SIZE - 484];
};

static_assert(offsetof(vorta_lif_identity, capabilities) == 0);
static_assert(offsetof(vorta_lif_identity, version) == 8);
static_assert(offsetof(vorta_lif_identity, max_ucast_filters) == 12);
static_assert(offsetof(vorta_lif_identity, max_mcast_filters) == 16);
static_assert(offsetof(vorta_lif_identity, rss_ind_tbl_sz) == 20);
static_assert(offsetof(vorta_lif_identity, min_mtu) == 22);
static_assert(offsetof(vorta_lif_identity, max_mtu) == 26);
static_assert(offsetof(vorta_lif_identity, max_tx_sg_elems) == 30);
static_assert(offsetof(vorta_lif_identity, eth_features) == 168);
static_assert(offsetof(vorta_lif_identity, queue_count) == 176);
static_assert(offsetof(vorta_lif_identity, queue_count) + 4 * 3 == 188);    // transmit
static_assert(offsetof(vorta_lif_identity, rdma_info) == 392);
static_assert(offsetof(vorta_lif_identity, rdma_queues) == 424);
static_assert(offsetof(vorta_lif_identity, rdma_queues) +
                  VORTA_LIF_RDMA_EQ * sizeof(vorta_lif_rdma_queue) +
                  offsetof(vorta_lif_rdma_queue, count) ==
              476);
static_assert(sizeof(vorta_lif_rdma_queue) == 12);
static_assert(sizeof(vorta_lif_identity) == VORTA_DEV_CMD_DATA_SIZE);

struct __attribute__((packed)) vorta_port_identity {
    uint8_t rsvd0;
    uint8_t type;                  // the function's kind; 2 or 4 a management port
    uint8_t rsvd1[126];
    uint8_t config[256];           // the port configuration
    uint8_t rsvd2[VORTA_DEV_CMD_DATA_SIZE - 384];
};

static_assert(offsetof(vorta_port_identity, type) == 1);
static_assert(offsetof(vorta_port_identity, config) == 128);
static_assert(sizeof(vorta_port_identity) == VORTA_DEV_CMD_DATA_SIZE);

// ---------------------------------------------------------- notify events

enum vorta_notifyq_ecode : uint16_t {
    VORTA_EVENT_LINK_CHANGE = 1,
    VORTA_EVENT_RESET = 2,
    VORTA_EVENT_HEARTBEAT = 3,    // never posted by the card
    VORTA_EVENT_LOG = 4,          // never posted by the card
    VORTA_EVENT_XCVR = 5,
};

struct vorta_notifyq_event {
    uint64_t eid;    // the LIF's event counter; ids may skip
    uint16_t ecode;
    uint8_t payload[54];    // by ecode; unused bytes are 0
};

struct vorta_link_change_event {
    uint64_t eid;
    uint16_t ecode;
    uint16_t link_status;
    uint32_t link_speed;
    uint8_t rsvd[48];
};

struct vorta_reset_event {
    uint64_t eid;
    uint16_t ecode;
    uint8_t reset_code;    // 0
    uint8_t state;         // 1
    uint8_t rsvd[52];
};

static_assert(offsetof(vorta_notifyq_event, eid) == 0);
static_assert(offsetof(vorta_notifyq_event, ecode) == 8);
static_assert(offsetof(vorta_notifyq_event, payload) == 10);
static_assert(sizeof(vorta_notifyq_event) == 64);
static_assert(offsetof(vorta_link_change_event, link_status) == 10);
static_assert(offsetof(vorta_link_change_event, link_speed) == 12);
static_assert(sizeof(vorta_link_change_event) == 64);
static_assert(offsetof(vorta_reset_event, reset_code) == 10);
static_assert(offsetof(vorta_reset_event, state) == 11);
static_assert(sizeof(vorta_reset_event) == 64);

// ------------------------------------------------ host port information

// In host memory at the address PORT_INIT gives; the card fills it by EDMA.
constexpr uint32_t VORTA_PORT_CONFIG_SIZE = 256;
constexpr uint32_t VORTA_PORT_STATUS_SIZE = 320;
constexpr uint32_t VORTA_PORT_MAC_STATS_SIZE = 712;
constexpr uint32_t VORTA_PORT_PB_STATS_SIZE = 832;

struct vorta_port_info {
    uint8_t config[VORTA_PORT_CONFIG_SIZE];
    uint8_t status[VORTA_PORT_STATUS_SIZE];
    uint8_t mac_stats[VORTA_PORT_MAC_STATS_SIZE];
    uint8_t rsvd[2048 - 576 - VORTA_PORT_MAC_STATS_SIZE];
    uint8_t pb_stats[VORTA_PORT_PB_STATS_SIZE];
};

// The status part as the host reads it. The device API's port_status_s
// differs at bytes 9 to 11 (its FEC type is at 9): the card translates.
struct __attribute__((packed)) vorta_port_status {
    uint32_t id;
    uint32_t speed;             // Mbit/s
    uint8_t status;             // 1 up, 2 down
    uint16_t link_down_count;   // up to down transitions seen by the card
    uint8_t fec_type;
    uint8_t rsvd[48];
    uint8_t xcvr[VORTA_PORT_STATUS_SIZE - 60];
};

static_assert(offsetof(vorta_port_status, link_down_count) == 9);
static_assert(offsetof(vorta_port_status, fec_type) == 11);
static_assert(offsetof(vorta_port_status, xcvr) == 60);
static_assert(sizeof(vorta_port_status) == VORTA_PORT_STATUS_SIZE);
static_assert(offsetof(vorta_port_info, config) == 0);
static_assert(offsetof(vorta_port_info, status) == 256);
static_assert(offsetof(vorta_port_info, mac_stats) == 576);
static_assert(offsetof(vorta_port_info, pb_stats) == 2048);
static_assert(sizeof(vorta_port_info) == 2048 + VORTA_PORT_PB_STATS_SIZE);
static_assert(sizeof(vorta_port_identity::config) == VORTA_PORT_CONFIG_SIZE);

// ------------------------------------------- interrupts and doorbells

// A function's interrupt-control blocks lie at this offset of BAR 0, one
// block of 32 bytes per interrupt index; bytes 16-31 read 0.
constexpr uint32_t VORTA_INTR_CTRL_OFFSET = 8192;
constexpr uint32_t VORTA_INTR_CTRL_STRIDE = 32;
constexpr uint32_t VORTA_INTR_COAL_MAX = 63;

// Written: credits returned in bits 0-15 and the two action bits; read:
// the outstanding credits in bits 0-15.
constexpr uint32_t VORTA_INTR_CRED_COUNT_MASK = 0xFFFF;
constexpr uint32_t VORTA_INTR_CRED_UNMASK = 1u << 16;
constexpr uint32_t VORTA_INTR_CRED_RESET_COALESCE = 1u << 17;

struct vorta_intr_ctrl {
    uint32_t coal;              // device units, at most VORTA_INTR_COAL_MAX
    uint32_t mask;              // 1 masked
    uint32_t credits;
    uint32_t mask_on_assert;    // 1: the interrupt masks itself when it fires
    uint8_t rsvd[16];
};

static_assert(offsetof(vorta_intr_ctrl, coal) == 0);
static_assert(offsetof(vorta_intr_ctrl, mask) == 4);
static_assert(offsetof(vorta_intr_ctrl, credits) == 8);
static_assert(offsetof(vorta_intr_ctrl, mask_on_assert) == 12);
static_assert(sizeof(vorta_intr_ctrl) == VORTA_INTR_CTRL_STRIDE);

// BAR 2: a 4096-byte doorbell page per pid and an 8-byte word per hw_type
// in it. The host writes one 64-bit value.
constexpr uint32_t VORTA_DB_PAGE_SIZE = 4096;
constexpr uint32_t VORTA_DB_WORD_SIZE = 8;
constexpr uint64_t VORTA_DB_P_INDEX_MASK = 0xFFFF;
constexpr uint32_t VORTA_DB_HW_INDEX_SHIFT = 24;
constexpr uint64_t VORTA_DB_HW_INDEX_MASK = 0xFFFFFF;    // bits 24-47

constexpr uint64_t vorta_db_offset(uint16_t pid, uint8_t hw_type)
{
    return uint64_t(pid) * VORTA_DB_PAGE_SIZE + uint64_t(hw_type) * VORTA_DB_WORD_SIZE;
}

constexpr uint64_t vorta_db_value(uint16_t p_index, uint32_t hw_index)
{
    return (uint64_t(hw_index) & VORTA_DB_HW_INDEX_MASK) << VORTA_DB_HW_INDEX_SHIFT | p_index;
}

// ------------------------------------------------------- queue records

// Bit 7 of a completion's last byte: flips at every pass over the ring,
// 1 on the first.
constexpr uint8_t VORTA_COMP_COLOR = 0x80;

struct __attribute__((packed)) vorta_admin_comp {
    uint8_t status;
    uint8_t rsvd;
    uint16_t comp_index;    // the ring slot answered
    uint8_t cmd_data[11];
    uint8_t color;          // VORTA_COMP_COLOR
};

static_assert(offsetof(vorta_admin_comp, comp_index) == 2);
static_assert(offsetof(vorta_admin_comp, color) == 15);
static_assert(sizeof(vorta_admin_comp) == 16);

// Transmit descriptor: the command word holds flags (bits 0-3), opcode
// (4-7), the number of SG elements (8-11) and the first piece's DMA address
// (12-63).
enum vorta_txq_desc_opcode : uint8_t {
    VORTA_TXQ_DESC_OPCODE_CSUM_NONE = 0,
    VORTA_TXQ_DESC_OPCODE_CSUM_PARTIAL = 1,
    VORTA_TXQ_DESC_OPCODE_CSUM_HW = 2,
    VORTA_TXQ_DESC_OPCODE_TSO = 3,
};

constexpr uint8_t VORTA_TXQ_DESC_FLAG_VLAN = 0x1;
constexpr uint8_t VORTA_TXQ_DESC_FLAG_ENCAP = 0x2;
constexpr uint8_t VORTA_TXQ_DESC_FLAG_CSUM_L3 = 0x4;    // opcode 2
constexpr uint8_t VORTA_TXQ_DESC_FLAG_CSUM_L4 = 0x8;    // opcode 2
constexpr uint8_t VORTA_TXQ_DESC_FLAG_TSO_SOT = 0x4;    // opcode 3: start of TSO
constexpr uint8_t VORTA_TXQ_DESC_FLAG_TSO_EOT = 0x8;    // opcode 3: end of TSO

constexpr uint32_t VORTA_TXQ_DESC_NSGE_SHIFT = 8;
constexpr uint32_t VORTA_TXQ_DESC_ADDR_SHIFT = 12;

struct __attribute__((packed)) vorta_txq_desc {
    uint64_t cmd;
    uint16_t len;         // the first piece's length
    uint16_t vlan_tci;    // priority bits 13-15, VLAN id bits 0-11
    uint16_t hdr_len;     // TSO: bytes of headers up to the end of the (inner) L4 header
    uint16_t mss;         // TSO: segment payload
};

constexpr uint64_t vorta_txq_desc_cmd(uint8_t opcode, uint8_t flags, uint8_t nsge, uint64_t addr)
{
    return (addr << VORTA_TXQ_DESC_ADDR_SHIFT) | (uint64_t(nsge & 0xF) << VORTA_TXQ_DESC_NSGE_SHIFT) |
           (uint64_t(opcode & 0xF) << 4) | (flags & 0xF);
}

constexpr uint8_t vorta_txq_desc_flags(uint64_t cmd) { return uint8_t(cmd & 0xF); }
constexpr uint8_t vorta_txq_desc_opcode(uint64_t cmd) { return uint8_t((cmd >> 4) & 0xF); }
constexpr uint8_t vorta_txq_desc_nsge(uint64_t cmd) { return uint8_t((cmd >> VORTA_TXQ_DESC_NSGE_SHIFT) & 0xF); }
constexpr uint64_t vorta_txq_desc_addr(uint64_t cmd) { return cmd >> VORTA_TXQ_DESC_ADDR_SHIFT; }

struct __attribute__((packed)) vorta_txq_sg_elem {
    uint64_t addr;
    uint16_t len;
    uint8_t rsvd[6];
};

struct __attribute__((packed)) vorta_txq_comp {
    uint8_t status;
    uint8_t rsvd;
    uint16_t comp_index;    // the ring index of the last descriptor completed
    uint8_t rsvd2[11];
    uint8_t color;          // VORTA_COMP_COLOR
};

static_assert(sizeof(vorta_txq_desc) == 16);
static_assert(offsetof(vorta_txq_desc, len) == 8);
static_assert(offsetof(vorta_txq_desc, vlan_tci) == 10);
static_assert(offsetof(vorta_txq_desc, hdr_len) == 12);
static_assert(offsetof(vorta_txq_desc, mss) == 14);
static_assert(sizeof(vorta_txq_sg_elem) == 16);
static_assert(offsetof(vorta_txq_sg_elem, len) == 8);
static_assert(sizeof(vorta_txq_comp) == 16);
static_assert(offsetof(vorta_txq_comp, comp_index) == 2);
static_assert(offsetof(vorta_txq_comp, color) == 15);

// Receive descriptor: one simple buffer (opcode 0).
struct __attribute__((packed)) vorta_rxq_desc {
    uint8_t opcode;
    uint8_t rsvd[5];
    uint16_t len;     // buffer length
    uint64_t addr;    // buffer DMA address
};

constexpr uint8_t VORTA_RXQ_COMP_CSUM_TCP_BAD = 0x02;
constexpr uint8_t VORTA_RXQ_COMP_CSUM_UDP_BAD = 0x08;
constexpr uint8_t VORTA_RXQ_COMP_CSUM_IP_BAD = 0x20;
constexpr uint8_t VORTA_RXQ_COMP_VLAN_STRIPPED = 0x40;

// Packet type bits in bits 0-6 of the completion's last byte.
enum vorta_pkt_type : uint8_t {
    VORTA_PKT_TYPE_IPV4 = 0x01,
    VORTA_PKT_TYPE_IPV4_TCP = 0x02,
    VORTA_PKT_TYPE_IPV4_UDP = 0x04,
    VORTA_PKT_TYPE_IPV6 = 0x08,
    VORTA_PKT_TYPE_IPV6_TCP = 0x10,
    VORTA_PKT_TYPE_IPV6_UDP = 0x20,
    VORTA_PKT_TYPE_ENCAP = 0x40,
};
constexpr uint8_t VORTA_PKT_TYPE_MASK = 0x7F;

struct __attribute__((packed)) vorta_rxq_comp {
    uint8_t status;          // 0 good
    uint8_t rsvd;
    uint16_t comp_index;     // the ring index of the descriptor used
    uint32_t rss_hash;
    uint8_t rsvd2[2];
    uint16_t vlan_tci;       // the stripped tag
    uint16_t len;            // frame length
    uint8_t csum_flags;      // VORTA_RXQ_COMP_
    uint8_t pkt_type_color;  // packet type bits 0-6, VORTA_COMP_COLOR
};

static_assert(sizeof(vorta_rxq_desc) == 16);
static_assert(offsetof(vorta_rxq_desc, len) == 6);
static_assert(offsetof(vorta_rxq_desc, addr) == 8);
static_assert(sizeof(vorta_rxq_comp) == 16);
static_assert(offsetof(vorta_rxq_comp, comp_index) == 2);
static_assert(offsetof(vorta_rxq_comp, rss_hash) == 4);
static_assert(offsetof(vorta_rxq_comp, vlan_tci) == 10);
static_assert(offsetof(vorta_rxq_comp, len) == 12);
static_assert(offsetof(vorta_rxq_comp, csum_flags) == 14);
static_assert(offsetof(vorta_rxq_comp, pkt_type_color) == 15);

// ------------------------------------------ host LIF information block

// The LIF's counters, as the card keeps them and copies them to the host.
struct vorta_lif_stats {
    uint64_t rx_ucast_bytes;           // 0
    uint64_t rx_ucast_packets;         // 8
    uint64_t rx_mcast_bytes;           // 16
    uint64_t rx_mcast_packets;         // 24
    uint64_t rx_bcast_bytes;           // 32
    uint64_t rx_bcast_packets;         // 40
    uint64_t rsvd0[3];
    uint64_t rx_ucast_drop_packets;    // 72
    uint64_t rsvd1;
    uint64_t rx_mcast_drop_packets;    // 88
    uint64_t rsvd2;
    uint64_t rx_bcast_drop_packets;    // 104
    uint64_t rx_dma_error;             // 112
    uint64_t rsvd3;
    uint64_t tx_ucast_bytes;           // 128
    uint64_t tx_ucast_packets;         // 136
    uint64_t tx_mcast_bytes;           // 144
    uint64_t tx_mcast_packets;         // 152
    uint64_t tx_bcast_bytes;           // 160
    uint64_t tx_bcast_packets;         // 168
    uint64_t rsvd4[3];
    uint64_t tx_ucast_drop_packets;    // 200
    uint64_t rsvd5;
    uint64_t tx_mcast_drop_packets;    // 216
    uint64_t rsvd6;
    uint64_t tx_bcast_drop_packets;    // 232
    uint64_t tx_dma_error;             // 240
    uint64_t rsvd7;
    uint64_t rx_queue_disabled;        // 256
    uint64_t rx_queue_empty;           // 264
    uint64_t rsvd8;
    uint64_t rx_desc_fetch_error;      // 280
    uint64_t rx_desc_data_error;       // 288
    uint64_t rsvd9[3];
    uint64_t tx_queue_disabled;        // 320
    uint64_t rsvd10;
    uint64_t tx_desc_fetch_error;      // 336
    uint64_t tx_desc_data_error;       // 344
};

static_assert(offsetof(vorta_lif_stats, rx_ucast_drop_packets) == 72);
static_assert(offsetof(vorta_lif_stats, rx_dma_error) == 112);
static_assert(offsetof(vorta_lif_stats, tx_ucast_bytes) == 128);
static_assert(offsetof(vorta_lif_stats, tx_ucast_drop_packets) == 200);
static_assert(offsetof(vorta_lif_stats, tx_dma_error) == 240);
static_assert(offsetof(vorta_lif_stats, rx_queue_disabled) == 256);
static_assert(offsetof(vorta_lif_stats, rx_desc_fetch_error) == 280);
static_assert(offsetof(vorta_lif_stats, rx_desc_data_error) == 288);
static_assert(offsetof(vorta_lif_stats, tx_queue_disabled) == 320);
static_assert(offsetof(vorta_lif_stats, tx_desc_fetch_error) == 336);
static_assert(offsetof(vorta_lif_stats, tx_desc_data_error) == 344);

// In host memory at the address LIF_INIT gives; the card keeps it current.
constexpr uint32_t VORTA_LIF_INFO_SIZE = 4096;
constexpr uint32_t VORTA_LIF_INFO_LINK_STATUS_OFFSET = 266;
constexpr uint32_t VORTA_LIF_INFO_LINK_SPEED_OFFSET = 268;
constexpr uint32_t VORTA_LIF_INFO_STATS_OFFSET = 320;
static_assert(VORTA_LIF_INFO_STATS_OFFSET + sizeof(vorta_lif_stats) <= VORTA_LIF_INFO_SIZE);
