// The flow-aging device's names for its logs.
#include <iterator>

#include "rareva/ftl_dev.hpp"

namespace {

// A name is found by its position, so the order must follow the opcode numbers: value 2 gives
// FTL_DEVCMD_OPCODE_IDENTIFY. A name inserted in the middle would shift those after it.
const char *const opcode_names[] = {
    "FTL_DEVCMD_OPCODE_NOP",
    "FTL_DEVCMD_OPCODE_RESET",
    "FTL_DEVCMD_OPCODE_IDENTIFY",
    "FTL_DEVCMD_OPCODE_LIF_IDENTIFY",
    "FTL_DEVCMD_OPCODE_LIF_INIT",
    "FTL_DEVCMD_OPCODE_LIF_RESET",
    "FTL_DEVCMD_OPCODE_LIF_GETATTR",
    "FTL_DEVCMD_OPCODE_LIF_SETATTR",
    "FTL_DEVCMD_OPCODE_POLLERS_INIT",
    "FTL_DEVCMD_OPCODE_POLLERS_DEQ_BURST",
    "FTL_DEVCMD_OPCODE_POLLERS_FLUSH",
    "FTL_DEVCMD_OPCODE_SCANNERS_INIT",
    "FTL_DEVCMD_OPCODE_SCANNERS_START",
    "FTL_DEVCMD_OPCODE_SCANNERS_START_SINGLE",
    "FTL_DEVCMD_OPCODE_SCANNERS_STOP",
    "FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_INIT",
    "FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_START",
    "FTL_DEVCMD_OPCODE_MPU_TIMESTAMP_STOP",
    "FTL_DEVCMD_OPCODE_ACCEL_AGING_CONTROL",
};

// Indexed by status number in the same way, so 0 gives FTL_RC_SUCCESS.
const char *const status_names[] = {
    "FTL_RC_SUCCESS", "FTL_RC_EVERSION", "FTL_RC_EOPCODE", "FTL_RC_EIO",    "FTL_RC_EPERM",
    "FTL_RC_EQID",    "FTL_RC_EQTYPE",   "FTL_RC_ENOENT",  "FTL_RC_EINTR",  "FTL_RC_EAGAIN",
    "FTL_RC_ENOMEM",  "FTL_RC_EFAULT",   "FTL_RC_EBUSY",   "FTL_RC_EEXIST", "FTL_RC_EINVAL",
    "FTL_RC_ENOSPC",  "FTL_RC_ERANGE",   "FTL_RC_BAD_ADDR", "FTL_RC_ERROR",
};

// N is deduced from the table, so the bound follows when a name is added. With the 19 opcode
// names, value 18 gives the last one and 19 gives the unknown text. The value is unsigned, so one
// comparison covers the whole range.
template <size_t N>
const char *
name_of (const char *const (&names)[N], uint32_t value, const char *unknown)
{
    return value < N ? names[value] : unknown;
}

}    // namespace

const char *
ftl_dev_opcode_str (uint32_t opcode)
{
    return name_of(opcode_names, opcode, "FTL_DEVCMD_UNKNOWN");
}

const char *
ftl_dev_status_str (uint8_t status)
{
    return name_of(status_names, status, "FTL_RC_UNKNOWN");
}
