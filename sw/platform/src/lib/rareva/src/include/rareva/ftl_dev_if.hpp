// The command interface of the flow-aging device: the 64-byte command and
// 16-byte completion records its caller hands to FtlDev::CmdHandler, the
// responses, the LIF attributes and the status codes. Little endian.
#pragma once

#include <cstddef>
#include <cstdint>

// The LIF's queue types.
enum ftl_qtype_e : uint32_t {
    FTL_QTYPE_SCANNER_SESSION = 0,
    FTL_QTYPE_SCANNER_CONNTRACK = 1,
    FTL_QTYPE_POLLER = 2,
    FTL_QTYPE_MPU_TIMESTAMP = 3,
};

namespace ftl_dev_if {

using ftl_qtype = ftl_qtype_e;

// The one-byte underlying type matches byte 0 of the command records. Callers send these numbers,
// so a new command takes an unused value; renumbering would make a caller's request run as another
// command.
enum ftl_dev_opcode_t : uint8_t {
    FTL_DEVCMD_OPCODE_NOP = 0,
    FTL_DEVCMD_OPCODE_RESET = 1,
    FTL_DEVCMD_OPCODE_IDENTIFY = 2,
    FTL_DEVCMD_OPCODE_LIF_IDENTIFY = 3,
    FTL_DEVCMD_OPCODE_LIF_INIT = 4,
    FTL_DEVCMD_OPCODE_LIF_RESET = 5,
    FTL_DEVCMD_OPCODE_LIF_GETATTR = 6,
    FTL_DEVCMD_OPCODE_LIF_SETATTR = 7,
    FTL_DEVCMD_OPCODE_POLLERS_INIT = 8,
    FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST = 9,
    FTL_DEVCMD_OPCODE_POLLERS_FLUSH = 10,
    FTL_DEVCMD_OPCODE_SCANNERS_INIT = 11,
    FTL_DEVCMD_OPCODE_SCANNERS_START = 12,
    FTL_DEVCMD_OPCODE_SCANNERS_START_SINGLE = 13,
    FTL_DEVCMD_OPCODE_SCANNERS_STOP = 14,
    FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_INIT = 15,
    FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_START = 16,
    FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_STOP = 17,
    FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL = 18,
};

// Stored in the completion's single status byte. Success is 0, so a zeroed completion already
// reads as success and a failing path has to store its code.
enum ftl_status_code_t : uint8_t {
    FTL_RC_SUCCESS = 0,
    FTL_RC_EVERSION = 1,
    FTL_RC_EOPCODE = 2,
    FTL_RC_EIO = 3,
    FTL_RC_EPERM = 4,
    FTL_RC_EQID = 5,
    FTL_RC_EQTYPE = 6,
    FTL_RC_ENOENT = 7,
    FTL_RC_EINTR = 8,
    FTL_RC_EAGAIN = 9,
    FTL_RC_ENOMEM = 10,
    FTL_RC_EFAULT = 11,
    FTL_RC_EBUSY = 12,
    FTL_RC_EEXIST = 13,
    FTL_RC_EINVAL = 14,
    FTL_RC_ENOSPC = 15,
    FTL_RC_ERANGE = 16,
    FTL_RC_BAD_ADDR = 17,
    FTL_RC_ERROR = 18,
};

// Goes in byte 1 of GETATTR and SETATTR. In SETATTR it also decides which member of the value
// union holds data; METRICS has no member there.
enum ftl_lif_attr_t : uint8_t {
    FTL_LIF_ATTR_NAME = 0,
    FTL_LIF_ATTR_NORMAL_AGE_TMO = 1,
    FTL_LIF_ATTR_ACCEL_AGE_TMO = 2,
    FTL_LIF_ATTR_METRICS = 3,
    FTL_LIF_ATTR_FORCE_SESSION_EXPIRED_TS = 4,
};

constexpr uint32_t FTL_DEVCMD_SIZE = 64;
constexpr uint32_t FTL_DEVCMD_CPL_SIZE = 16;
// A name that fills all 16 bytes has no terminating zero, so code reading the field must bound its
// length by this constant.
constexpr uint32_t FTL_LIF_NAME_SIZE = 16;
constexpr uint8_t FTL_DEV_TYPE_BASE = 0;
constexpr uint8_t FTL_LIF_TYPE_BASE = 0;
constexpr uint8_t FTL_IDENTITY_VERSION = 1;

// Timeouts in seconds.
struct __attribute__((packed)) qdx_ftl_flow_age_timeout_s {
    // Seconds on this interface, whereas the age-timeout records hold big-endian ticks of 2^23
    // clock cycles. With a clock of 838,860,800 Hz, one second is 838,860,800 / 8,388,608 = 100
    // ticks.
    uint32_t session_stateless_tmo;
    uint32_t session_stateful_tmo;
};
struct __attribute__((packed)) qdx_ftl_flow_age_accel_timeouts_s {
    uint32_t session_stateless_tmo;
};

// Any command: the opcode, then what each command reads.
struct __attribute__((packed)) ftl_devcmd {
    uint8_t opcode;
    uint8_t byte1;
    // The LIF command records below all keep this field at offset 2, so the target can be read
    // before the opcode's own layout is applied. The device's IDENTIFY differs: its byte 2 is the
    // version.
    uint16_t lif_index;
    uint8_t data[60];
};

struct __attribute__((packed)) ftl_dev_identify_cmd {
    uint8_t opcode;
    uint8_t type;
    uint8_t ver;
    uint8_t rsvd[61];
};
struct __attribute__((packed)) ftl_dev_reset_cmd {
    uint8_t opcode;
    uint8_t rsvd[63];
};

struct __attribute__((packed)) lif_identify_cmd {
    uint8_t opcode;
    uint8_t type;
    uint16_t lif_index;
    uint8_t ver;
    uint8_t rsvd[59];
};

// LIF_RESET and SCANNERS_STOP: a non-zero flag waits for the scanners to
// go idle.
struct __attribute__((packed)) lif_wait_cmd {
    uint8_t opcode;
    uint8_t rsvd0;
    uint16_t lif_index;
    uint8_t quiesce_check;
    uint8_t rsvd1[59];
};

struct __attribute__((packed)) lif_getattr_cmd {
    uint8_t opcode;
    uint8_t attr;
    uint16_t lif_index;
    uint8_t qtype;
    uint8_t rsvd[59];
};

struct __attribute__((packed)) lif_setattr_cmd {
    uint8_t opcode;
    uint8_t attr;
    uint16_t lif_index;
    // The members all start at byte 4 and overlap, so attr decides which one to read. The 60-byte
    // value member sets the union's size and brings the record to 4 + 60 = 64 bytes.
    union __attribute__((packed)) {
        char name[FTL_LIF_NAME_SIZE];
        qdx_ftl_flow_age_timeout_s normal_tmo;
        qdx_ftl_flow_age_accel_timeouts_s accel_tmo;
        uint8_t force_session_expired_ts;
        uint8_t value[60];
    };
};

struct __attribute__((packed)) pollers_init_cmd {
    uint8_t opcode;
    uint8_t qtype;
    uint16_t lif_index;
    uint16_t pid;
    // Packing puts this 32-bit field at offset 6 and the two 64-bit addresses at 14 and 22. They
    // are unaligned, so copy the values out rather than pass pointers to them.
    uint32_t qcount;
    uint32_t qdepth;
    uint64_t poller_qstate_addr;
    uint64_t wrings_base_addr;
    uint32_t wrings_total_sz;
    uint8_t rsvd[30];
};
using pollers_init_cmd_t = pollers_init_cmd;

struct __attribute__((packed)) pollers_deq_burst_cmd {
    uint8_t opcode;
    uint8_t qtype;
    uint16_t lif_index;
    uint32_t index;
    uint32_t burst_count;
    uint32_t buf_sz;
    uint8_t rsvd[48];
};

struct __attribute__((packed)) scanners_init_cmd {
    uint8_t opcode;
    uint8_t qtype;
    uint16_t lif_index;
    uint16_t pid;
    uint8_t rsvd0;
    uint8_t cos;
    uint32_t qcount;
    uint64_t scan_addr_base;
    uint32_t scan_table_sz;
    uint32_t scan_id_base;
    uint32_t scan_burst_sz;
    uint32_t scan_resched_time;
    uint32_t poller_lif;
    uint32_t poller_qcount;
    uint32_t poller_qdepth;
    uint8_t poller_qtype;
    uint8_t cos_override;
    // Pads the record to 64 bytes: cos_override is at offset 49, so 50 bytes are used and 14
    // remain. A field added here must be taken out of this padding.
    uint8_t rsvd1[14];
};
using scanners_init_cmd_t = scanners_init_cmd;

struct __attribute__((packed)) scanners_start_single_cmd {
    uint8_t opcode;
    uint8_t qtype;
    uint16_t lif_index;
    uint32_t index;
    uint8_t rsvd[56];
};

struct __attribute__((packed)) mpu_timestamp_init_cmd {
    uint8_t opcode;
    uint8_t qtype;
    uint16_t lif_index;
    uint16_t pid;
    uint8_t rsvd0;
    uint8_t cos;
    uint8_t cos_override;
    uint8_t rsvd1[55];
};

struct __attribute__((packed)) accel_aging_ctl_cmd {
    uint8_t opcode;
    uint8_t rsvd0;
    uint16_t lif_index;
    uint8_t enable_sense;
    uint8_t rsvd1[59];
};

// Byte 1: the identity's version, or the command's queue type echoed;
// bytes 4-7: the entries dequeued, or the force-expiry byte.
struct __attribute__((packed)) ftl_devcmd_cpl {
    uint8_t status;
    uint8_t byte1;
    uint16_t rsvd0;
    // Both members begin at byte 4, so the command decides which is valid. Writing only the
    // force-expiry byte leaves bytes 5 to 7 as they were, and num_entries would then read a mix.
    union __attribute__((packed)) {
        uint32_t num_entries;
        uint8_t force_session_expired_ts;
    };
    uint8_t rsvd1[8];
};
using ftl_dev_identify_cpl = ftl_devcmd_cpl;
using ftl_dev_reset_cpl = ftl_devcmd_cpl;

// The device's IDENTIFY response.
struct __attribute__((packed)) ftl_dev_identity {
    uint8_t version;
    uint8_t rsvd[7];
    uint32_t lif_count;
};

// The LIF_IDENTIFY response.
struct __attribute__((packed)) ftl_scanner_identity {
    uint32_t qcount;
    uint32_t rsvd;
    uint32_t burst_sz;
    uint32_t burst_resched_time_us;
};
struct __attribute__((packed)) lif_identity {
    uint8_t version;
    uint8_t rsvd0;
    uint16_t lif_id;
    uint8_t rsvd1[512];
    // Lies at 1 + 1 + 2 + 512 = 516. A scanner identity is 16 bytes, so conntrack follows at 532
    // and poller_qcount at 548.
    ftl_scanner_identity session;
    ftl_scanner_identity conntrack;
    uint32_t poller_qcount;
    uint32_t poller_qdepth;
    uint8_t rsvd2[8];
    uint32_t mpu_timestamp_qcount;
    uint8_t rsvd3[76];
};

// GETATTR METRICS: what each queue type counts (session scanners, pollers,
// MPU timestamp).
struct lif_attr_metrics_t {
    // The words stand for different counters with each queue type, so a reader needs the qtype it
    // sent with GETATTR to interpret them.
    uint64_t words[7];
};

// Caller and device must agree on every byte, and a shifted field would still compile and be
// misread. These checks stop the build instead; for example, wrings_total_sz lies at 4 + 2 + 4 + 4
// + 8 + 8 = 30.
static_assert(sizeof(ftl_devcmd) == FTL_DEVCMD_SIZE);
static_assert(sizeof(pollers_init_cmd) == FTL_DEVCMD_SIZE);
static_assert(offsetof(pollers_init_cmd, wrings_total_sz) == 30);
static_assert(sizeof(scanners_init_cmd) == FTL_DEVCMD_SIZE);
static_assert(offsetof(scanners_init_cmd, cos_override) == 49);
static_assert(sizeof(mpu_timestamp_init_cmd) == FTL_DEVCMD_SIZE);
static_assert(sizeof(lif_setattr_cmd) == FTL_DEVCMD_SIZE);
static_assert(sizeof(ftl_devcmd_cpl) == FTL_DEVCMD_CPL_SIZE);
static_assert(sizeof(lif_identity) == 644);
static_assert(offsetof(lif_identity, session) == 516);
static_assert(offsetof(lif_identity, poller_qcount) == 548);
static_assert(offsetof(lif_identity, mpu_timestamp_qcount) == 564);

}    // namespace ftl_dev_if

// Names for the logs; "FTL_DEVCMD_UNKNOWN" and "FTL_RC_UNKNOWN" beyond the
// known values.
const char *ftl_dev_opcode_str(uint32_t opcode);
const char *ftl_dev_status_str(uint8_t status);
