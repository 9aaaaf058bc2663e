// The host interface of a crypto function: its device-command page (the
// Ethernet page's layout, vorta_if.hpp, with its own signature), the
// opcodes, and the command, completion and answer records of the device's
// and the crypto LIF's commands. Little endian; the layouts are fixed by
// the static_asserts below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rareva/vorta_if.hpp"

// Gives the host's driver and the card one byte-exact view of the crypto function's commands, so a
// field that moves here breaks whichever side is not rebuilt with it. The command records are 64
// bytes: byte 0 holds the opcode, which decides how the rest is read, and bytes 2-3 hold the LIF
// index. The two completion records are 16 bytes and start with the status. What an identify
// command reports has its own, differently sized record. Reserved bytes fill the gaps, so a new
// field has to be carved out of them.
constexpr uint32_t VOCRY_DEV_INFO_SIGNATURE = 0x43585660;
constexpr uint8_t VOCRY_DEV_INFO_VERSION = 1;
constexpr uint8_t VOCRY_IDENTITY_VERSION = 1;

// One byte wide to match the opcode field of the command records. The values travel between host
// and card, so the gaps stay and existing entries can't be renumbered.
enum vocry_cmd_opcode_e : uint8_t {
    VOCRY_CMD_NOP = 0,
    VOCRY_CMD_IDENTIFY = 1,
    VOCRY_CMD_RESET = 3,
    VOCRY_CMD_LIF_IDENTIFY = 20,
    VOCRY_CMD_LIF_INIT = 21,
    VOCRY_CMD_LIF_RESET = 22,
    VOCRY_CMD_LIF_GETATTR = 23,
    VOCRY_CMD_LIF_SETATTR = 24,
    VOCRY_CMD_Q_IDENTIFY = 39,
    VOCRY_CMD_Q_INIT = 40,
    VOCRY_CMD_Q_CONTROL = 41,
    VOCRY_CMD_SESS_CONTROL = 45,
};

// The opcode's name; "VOCRY_CMD_UNKNOWN" for the others.
const char *crypt_dev_opcode_str(uint32_t opcode);

// The driver's queue types.
enum vocry_qtype_e : uint8_t {
    // The values double as indexes into queue_count of vocry_lif_identity, so a type 3 would need
    // a longer array there.
    VOCRY_QTYPE_ADMINQ = 0,
    VOCRY_QTYPE_NOTIFYQ = 1,
    VOCRY_QTYPE_CRYPTOQ = 2,
};

// LIF attribute 1: the LIF's name.
constexpr uint8_t VOCRY_LIF_ATTR_NAME = 1;
// The 64-byte command less the 4 bytes in front of the name.
constexpr uint32_t VOCRY_LIF_NAME_LEN = 60;

// ------------------------------------------------------ device commands

struct vocry_dev_identity {
    uint8_t version;
    uint8_t rsvd[3];
    uint32_t nlifs;
    uint32_t nintrs;
    uint32_t ndbpgs_per_lif;
    uint32_t intr_coal_mult;
    uint32_t intr_coal_div;
    uint8_t rsvd2[8];
};
static_assert(sizeof(vocry_dev_identity) == 32);
static_assert(offsetof(vocry_dev_identity, intr_coal_div) == 20);

// ---------------------------------------------------------- LIF commands

struct vocry_lif_identify_cmd {
    // 1 + 1 + 2 + 1 + 59 = 64 bytes; a field added here must shrink rsvd2 by its size.
    uint8_t opcode;
    uint8_t rsvd;
    uint16_t lif_index;
    uint8_t ver;
    uint8_t rsvd2[59];
};

struct vocry_lif_identity {
    uint64_t capabilities;
    uint8_t version;
    uint8_t hw_lif_id;
    uint8_t rsvd[2];
    uint32_t num_keys;
    uint8_t rsvd2[152];
    uint64_t config_features;
    // Bytes 176-187: the admin queue's count at 176, the notify queue's at 180, the crypto queues'
    // at 184.
    uint32_t queue_count[3];    // by driver queue type
    uint8_t rsvd3[172];
};
static_assert(sizeof(vocry_lif_identity) == 360);
static_assert(offsetof(vocry_lif_identity, config_features) == 168);
static_assert(offsetof(vocry_lif_identity, queue_count) == 176);
constexpr uint64_t VOCRY_LIF_CAPABILITIES = 9;

struct vocry_lif_attr_cmd {
    uint8_t opcode;
    uint8_t attr;
    uint16_t lif_index;
    // A reader must stop at 60 bytes, and needs a 61-byte buffer to add a terminator.
    char name[VOCRY_LIF_NAME_LEN];    // not terminated when it fills the field
};

struct vocry_q_identify_cmd {
    uint8_t opcode;
    uint8_t type;
    uint16_t lif_index;
    uint8_t ver;
    uint8_t rsvd[59];
};

struct vocry_q_identity {
    uint8_t version;
    uint8_t supported;
    uint8_t rsvd[6];
    uint64_t features;
    uint16_t desc_sz;
    uint16_t comp_sz;
    uint16_t sg_desc_sz;
    uint16_t max_sg_elems;
    uint16_t sg_desc_stride;
    uint8_t rsvd2[54];
};
static_assert(sizeof(vocry_q_identity) == 80);
static_assert(offsetof(vocry_q_identity, sg_desc_stride) == 24);

// Q_INIT flags.
constexpr uint16_t VOCRY_QINIT_F_IRQ = 1u << 0;
constexpr uint16_t VOCRY_QINIT_F_ENA = 1u << 1;

// Packed because ring_base sits at byte 20, which is no multiple of 8: natural alignment would
// move it to 24 and push the record past 64 bytes. For the same reason, don't take plain uint64_t
// pointers to the ring addresses.
struct __attribute__((packed)) vocry_q_init_cmd {
    uint8_t opcode;
    uint8_t type;
    uint16_t lif_index;
    uint8_t ver;
    uint8_t rsvd[3];
    uint32_t index;
    uint16_t pid;
    uint16_t intr_index;
    uint16_t flags;
    uint8_t rsvd2;
    // The ring's length is thus a power of two: 6 means 1 << 6 = 64 descriptors.
    uint8_t ring_size;    // log2 of the descriptors
    uint64_t ring_base;
    uint64_t cq_ring_base;
    uint64_t sg_ring_base;
    uint8_t rsvd3[20];
};
static_assert(sizeof(vocry_q_init_cmd) == 64);
static_assert(offsetof(vocry_q_init_cmd, ring_size) == 19);
static_assert(offsetof(vocry_q_init_cmd, sg_ring_base) == 36);

struct vocry_q_init_comp {
    uint8_t status;
    uint8_t rsvd[3];
    uint32_t hw_index;
    uint8_t hw_type;
    uint8_t rsvd2[7];
};
static_assert(sizeof(vocry_q_init_comp) == 16);

// Q_CONTROL oper.
constexpr uint8_t VOCRY_Q_DISABLE = 0;
constexpr uint8_t VOCRY_Q_ENABLE = 1;

struct vocry_q_control_cmd {
    uint8_t opcode;
    uint8_t type;
    uint16_t lif_index;
    uint32_t index;
    uint8_t oper;
    uint8_t rsvd[55];
};
static_assert(sizeof(vocry_q_control_cmd) == 64);

// SESS_CONTROL: type, oper and flags.
constexpr uint8_t VOCRY_SESS_TYPE_AEAD_AES_GCM = 1;
constexpr uint8_t VOCRY_SESS_OPER_WRITE = 0;
constexpr uint8_t VOCRY_SESS_OPER_UPDATE = 2;
constexpr uint8_t VOCRY_SESS_OPER_CLEAR = 3;
constexpr uint8_t VOCRY_SESS_F_KEY_COMPLETE = 1u << 0;
constexpr uint32_t VOCRY_KEY_MAX_LEN = 32;

struct vocry_sess_control_cmd {
    uint8_t opcode;
    uint8_t type;
    uint16_t lif_index;
    uint8_t oper;
    uint8_t flags;
    uint16_t key_len;
    uint32_t index;
    uint8_t key_seg_len;
    uint8_t key_seg_idx;
    uint8_t rsvd[18];
    // Fills the record's second half, bytes 32-63, so a 32-byte key fits in one command.
    uint8_t key[VOCRY_KEY_MAX_LEN];
};
static_assert(sizeof(vocry_sess_control_cmd) == 64);
static_assert(offsetof(vocry_sess_control_cmd, key) == 32);

struct vocry_sess_control_comp {
    uint8_t status;
    uint8_t rsvd[3];
    uint32_t index;
    uint8_t type;
    uint8_t rsvd2[7];
};
static_assert(sizeof(vocry_sess_control_comp) == 16);
