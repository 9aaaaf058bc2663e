// The conversion of an offload device's or LIF's persistent record at a
// stateful start: the record of the previous process, in the previous
// state store, becomes the record of this one in the current store. (The
// Ethernet devices' records convert by pstate_xform.hpp's rules.)
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {
class shmstore;
}

struct module_version_t {
    uint16_t major;
    uint16_t minor;
};

// The device manager's current (low half) and previous (high half) module
// versions of its packed word.
inline module_version_t
module_version_curr (uint64_t packed)
{
    return {uint16_t(packed), uint16_t(packed >> 16)};
}
inline module_version_t
module_version_prev (uint64_t packed)
{
    return {uint16_t(packed >> 32), uint16_t(packed >> 48)};
}

// How one record type converts: its size, the bytes carried over from an
// old record of version 1, how a new record starts, and the log's name
// for the record ("lif pstate", "cryptdev pstate").
struct pstate_xform_s {
    uint32_t size;
    uint32_t copy_offset;
    uint32_t copy_len;
    void (*init)(uint8_t *rec);    // the record as at creation, nameless
    const char *what;
};

// Equal minor versions or one store for both: the record stays as it is.
// Otherwise the record is copied into to_store (created there when
// missing). A previous store without the segment, or with one too short
// for the bytes carried over (an error line), leaves the current one
// untouched: the caller starts from a fresh record.
sdk::sdk_ret_t offload_pstate_xform(const pstate_xform_s &type, const char *name,
                                    module_version_t curr, module_version_t prev,
                                    sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store);
