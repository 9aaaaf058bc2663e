// Return code of nearly every user-space function of the device software.
#pragma once

#include <cstdint>
#include <ostream>

namespace sdk {

// Status codes paired with two ways to show them: SDK_RET_ENTRIES_str gives the enumerator's name
// and operator<< writes a quoted description. Both look the value up through
// detail::sdk_ret_entry, which indexes a constant table by number and answers null for a value
// without an entry, so each of the two has its own fallback. The values 0 to 44 must stay
// contiguous and in the order of the table's rows: nothing checks the match at compile time, and a
// code added without its row, or a row out of place, would show the wrong text or none.
enum sdk_ret_t : uint32_t {
    SDK_RET_OK = 0,
    SDK_RET_OOM = 1,
    SDK_RET_INVALID_ARG = 2,
    SDK_RET_INVALID_OP = 3,
    SDK_RET_ENTRY_NOT_FOUND = 4,
    SDK_RET_ENTRY_EXISTS = 5,
    SDK_RET_NO_RESOURCE = 6,
    SDK_RET_TABLE_FULL = 7,
    SDK_RET_OOB = 8,
    SDK_RET_HW_PROGRAM_ERR = 9,
    SDK_RET_RETRY = 10,
    SDK_RET_NOOP = 11,
    SDK_RET_DUPLICATE_FREE = 12,
    SDK_RET_COLLISION = 13,
    SDK_RET_MAX_RECIRC_EXCEED = 14,
    SDK_RET_HW_READ_ERR = 15,
    SDK_RET_TXN_NOT_FOUND = 16,
    SDK_RET_TXN_EXISTS = 17,
    SDK_RET_TXN_INCOMPLETE = 18,
    SDK_RET_COMM_FAIL = 19,
    SDK_RET_HW_SW_OO_SYNC = 20,
    SDK_RET_OBJ_CLONE_ERR = 21,
    SDK_RET_IN_PROGRESS = 22,
    SDK_RET_DEVICE_RESET_ERR = 23,
    SDK_RET_UPG_CC_DPDK_DEVICE_ERR = 24,
    SDK_RET_UPG_CC_IPXE_DEVICE_ERR = 25,
    SDK_RET_UPG_CC_NON_ETH_DEVICE_ERR = 26,
    SDK_RET_UPG_DPA_SYNC_INIT_ERR = 27,
    SDK_RET_UPG_DPA_SYNC_OBJ_ERR = 28,
    SDK_RET_UPG_BGP_SYNC_INIT_ERR = 29,
    SDK_RET_UPG_BGP_SYNC_OBJ_ERR = 30,
    SDK_RET_BGP_QUIESCE_START_ERR = 31,
    SDK_RET_BGP_QUIESCE_STOP_ERR = 32,
    SDK_RET_HW_QUIESCE_START_ERR = 33,
    SDK_RET_HW_QUIESCE_STOP_ERR = 34,
    SDK_RET_DEVICE_QUIESCE_START_ERR = 35,
    SDK_RET_DEVICE_QUIESCE_STOP_ERR = 36,
    SDK_RET_UPG_PSTATE_SYNC_ERR = 37,
    SDK_RET_RSC_MAPPING_CONFLICT = 38,
    SDK_RET_TIMEOUT = 39,
    SDK_RET_ENTRY_READ_PARTIAL = 40,
    SDK_RET_ENTRY_BUSY = 41,
    SDK_RET_HW_ENTRY_EXISTS = 42,
    SDK_RET_SVC_NOT_ACTIVE = 43,
    SDK_RET_ERR = 44,
    // Stands apart from the run above: 45 to 254 name no code and have no table entry.
    SDK_RET_MAX = 255,
};

namespace detail {

// Both pointers refer to string literals, so they stay valid for the whole run and are not to be
// freed.
struct sdk_ret_entry_s {
    const char *name;
    const char *text;
};

// Indexed by value for 0..44; SDK_RET_MAX is handled on its own.
inline constexpr sdk_ret_entry_s sdk_ret_entries[] = {
    {"SDK_RET_OK", "ok"},
    {"SDK_RET_OOM", "out of memory error"},
    {"SDK_RET_INVALID_ARG", "invalid arg"},
    {"SDK_RET_INVALID_OP", "invalid operation"},
    {"SDK_RET_ENTRY_NOT_FOUND", "lookup failure"},
    {"SDK_RET_ENTRY_EXISTS", "already present"},
    {"SDK_RET_NO_RESOURCE", "resource exhaustion"},
    {"SDK_RET_TABLE_FULL", "hw table full"},
    {"SDK_RET_OOB", "out-of-bound error"},
    {"SDK_RET_HW_PROGRAM_ERR", "h/w programming error"},
    {"SDK_RET_RETRY", "retry the operation"},
    {"SDK_RET_NOOP", "no operation performed"},
    {"SDK_RET_DUPLICATE_FREE", "duplicate free"},
    {"SDK_RET_COLLISION", "collision detected"},
    {"SDK_RET_MAX_RECIRC_EXCEED", "maximum recirc exceeded"},
    {"SDK_RET_HW_READ_ERR", "h/w read error"},
    {"SDK_RET_TXN_NOT_FOUND", "transaction not found"},
    {"SDK_RET_TXN_EXISTS", "transaction exists"},
    {"SDK_RET_TXN_INCOMPLETE", "transaction incomplete"},
    {"SDK_RET_COMM_FAIL", "communication failure"},
    {"SDK_RET_HW_SW_OO_SYNC", "h/w, s/w out of sync"},
    {"SDK_RET_OBJ_CLONE_ERR", "object clone failure"},
    {"SDK_RET_IN_PROGRESS", "operation in progress"},
    {"SDK_RET_DEVICE_RESET_ERR", "device reset failed"},
    {"SDK_RET_UPG_CC_DPDK_DEVICE_ERR", "dpdk device comapt check error"},
    {"SDK_RET_UPG_CC_IPXE_DEVICE_ERR", "ipxe device compat check error"},
    {"SDK_RET_UPG_CC_NON_ETH_DEVICE_ERR", "non-eth device compat check error"},
    {"SDK_RET_UPG_DPA_SYNC_INIT_ERR", "data path assist sync init failure"},
    {"SDK_RET_UPG_DPA_SYNC_OBJ_ERR", "data path assist objects sync failure"},
    {"SDK_RET_UPG_BGP_SYNC_INIT_ERR", "BGP sync init failure"},
    {"SDK_RET_UPG_BGP_SYNC_OBJ_ERR", "BGP objects sync failure"},
    {"SDK_RET_BGP_QUIESCE_START_ERR", "BGP quiesce start failed"},
    {"SDK_RET_BGP_QUIESCE_STOP_ERR", "BGP quiesce stop failed"},
    {"SDK_RET_HW_QUIESCE_START_ERR", "hardware quiesce start failed"},
    {"SDK_RET_HW_QUIESCE_STOP_ERR", "hardware quiesce stop failed"},
    {"SDK_RET_DEVICE_QUIESCE_START_ERR", "device quiesce start failed"},
    {"SDK_RET_DEVICE_QUIESCE_STOP_ERR", "device quiesce stop failed"},
    {"SDK_RET_UPG_PSTATE_SYNC_ERR", "persistent state sync failed"},
    {"SDK_RET_RSC_MAPPING_CONFLICT", "resource mapping conflict"},
    {"SDK_RET_TIMEOUT", "operation timed out"},
    {"SDK_RET_ENTRY_READ_PARTIAL", "partial entry is read "},
    {"SDK_RET_ENTRY_BUSY", "entry is in-use/busy"},
    {"SDK_RET_HW_ENTRY_EXISTS", "entry exists in h/w table"},
    {"SDK_RET_SVC_NOT_ACTIVE", "service not running/active"},
    {"SDK_RET_ERR", "catch all generic error"},
};
// Kept out of the array because a row at index 255 would need 210 filler rows for 45 to 254.
inline constexpr sdk_ret_entry_s sdk_ret_max_entry = {"SDK_RET_MAX", "max return value"};

// Takes the plain number, since a cast can put values into an sdk_ret_t that no enumerator has.
// The result points into the constant tables and is null for such a value, so callers must test
// it.
inline const sdk_ret_entry_s *
sdk_ret_entry (uint32_t ret)
{
    // The bound follows the array's length: with 45 rows, 44 gives the last row and 45 falls
    // through. The value is unsigned, so no lower check is needed.
    if (ret < sizeof(sdk_ret_entries) / sizeof(sdk_ret_entries[0])) {
        return &sdk_ret_entries[ret];
    }
    return ret == SDK_RET_MAX ? &sdk_ret_max_entry : nullptr;
}

}    // namespace detail

// Name of the code; "uknown" for a value outside the table.
inline const char *
SDK_RET_ENTRIES_str (sdk_ret_t ret)
{
    // The result is never null and can go straight to a %s: 2 gives "SDK_RET_INVALID_ARG", 100
    // gives the fallback.
    const detail::sdk_ret_entry_s *e = detail::sdk_ret_entry(ret);
    return e ? e->name : "uknown";
}

// Writes the quoted text of the code; nothing for a value outside the table.
inline std::ostream &
operator<< (std::ostream &os, sdk_ret_t ret)
{
    // This overload is an exact match for the enum; without it a code would convert to an integer
    // and print as its number. SDK_RET_OOM comes out as "out of memory error", quotes included.
    const detail::sdk_ret_entry_s *e = detail::sdk_ret_entry(ret);
    if (e) {
        os << '"' << e->text << '"';
    }
    return os;
}

}    // namespace sdk
