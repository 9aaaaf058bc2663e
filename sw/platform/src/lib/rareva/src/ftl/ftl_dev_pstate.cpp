// The flow-aging device's persistent record and its conversion between
// record versions.
#include <cstring>

#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

// Builds a zeroed record stamped with its version and name, fills it from a device specification
// when one is given, and carries a stored record from one store to another when record versions
// differ. The converter first creates or opens the target record, then lays one byte range of the
// old record over it, so whatever lies outside that range keeps the target's values. Equal minor
// versions, or one store serving as both sides, end the conversion without a copy.
ftldev_pstate_v1_s::ftldev_pstate_v1_s(const ftl_devspec *spec)
{
    // Clearing the whole object also clears padding, so no stale bytes reach the store, and it
    // supplies the NUL after name, since strncpy below stops one byte short of the end.
    memset(static_cast<void *>(this), 0, sizeof(*this));
    version = FTL_DEV_PSTATE_VERSION;
    strncpy(name, FTL_DEV_PSTATE_NAME, sizeof(name) - 1);
    if (spec == nullptr) {
        return;
    }
    lif_count = spec->lif_count;
    session_hw_scanners = spec->session_hw_scanners;
    session_burst_size = spec->session_burst_size;
    session_burst_resched_time_us = spec->session_burst_resched_time_us;
    conntrack_hw_scanners = spec->conntrack_hw_scanners;
    conntrack_burst_size = spec->conntrack_burst_size;
    conntrack_burst_resched_time_us = spec->conntrack_burst_resched_time_us;
    sw_pollers = spec->sw_pollers;
    sw_poller_qdepth = spec->sw_poller_qdepth;
}

sdk::sdk_ret_t
ftldev_pstate_v1_s::xform (const char *seg, module_version_t curr, module_version_t prev,
                           sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store)
{
    SDK_ASSERT(from_store != nullptr);
    auto *from = static_cast<ftldev_pstate_v1_s *>(from_store->open_segment(seg));
    // Records of equal minor version are used where they are; only their size is checked, and it
    // must match exactly.
    if (prev.minor == curr.minor) {
        size_t seg_size = from_store->segment_size(seg);
        NIC_LOG_INFO("{}: Minor version matches, seg_size {} pstate {}", seg, seg_size,
                     sizeof(ftldev_pstate_v1_t));
        SDK_ASSERT(seg_size == sizeof(ftldev_pstate_v1_t));
        return sdk::SDK_RET_OK;
    }
    if (to_store == from_store) {
        return sdk::SDK_RET_OK;
    }
    SDK_ASSERT(to_store != nullptr);
    SDK_ASSERT(from != nullptr);
    ftldev_pstate_v1_s *to;
    // An existing target segment is not constructed again, so its bytes outside the kept range
    // survive; a new one starts from the constructor without a specification.
    if (to_store->segment_exists(seg)) {
        to = static_cast<ftldev_pstate_v1_s *>(to_store->open_segment(seg));
        SDK_ASSERT(to != nullptr);
        SDK_ASSERT(to_store->segment_size(seg) == sizeof(*to));
    } else {
        void *mem = to_store->create_segment(seg, sizeof(ftldev_pstate_v1_t), 0);
        SDK_ASSERT(mem != nullptr);
        to = new (mem) ftldev_pstate_v1_s(nullptr);
    }
    // A record too short to hold the kept bytes leaves the creation values.
    if (from_store->segment_size(seg) < FTL_DEV_PSTATE_KEPT_OFFSET + FTL_DEV_PSTATE_KEPT_SIZE) {
        NIC_LOG_ERR("{}: ftldev_pstate of {} bytes is too short to carry, starting afresh", seg,
                    from_store->segment_size(seg));
        return sdk::SDK_RET_OK;
    }
    memcpy(reinterpret_cast<uint8_t *>(to) + FTL_DEV_PSTATE_KEPT_OFFSET,
           reinterpret_cast<const uint8_t *>(from) + FTL_DEV_PSTATE_KEPT_OFFSET,
           FTL_DEV_PSTATE_KEPT_SIZE);
    NIC_LOG_INFO("{}: ftldev_pstate converted, version {}.{} -> {}.{}, pstate {} -> {}", seg,
                 prev.major, prev.minor, curr.major, curr.minor, +from->version, +to->version);
    return sdk::SDK_RET_OK;
}
