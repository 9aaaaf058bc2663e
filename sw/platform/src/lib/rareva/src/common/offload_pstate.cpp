/*
 * Carries a named state record from the shared-memory store of the previous software into the
 * current one. The descriptor passed in supplies the record's size, its initialiser and the one
 * byte range to copy. With equal minor versions the record is only checked for size and stays
 * where it is; otherwise it is opened or created in to_store and the range is copied over. A
 * missing or too short old record is no error to the caller.
 */
#include "rareva/offload_pstate.hpp"

#include <algorithm>
#include <cstring>

#include "device_fatal.hpp"
#include "rareva/logger.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

namespace {

constexpr uint64_t PSTATE_VERSION_1 = 1;

}    // namespace

sdk::sdk_ret_t
offload_pstate_xform (const pstate_xform_s &type, const char *name, module_version_t curr,
              module_version_t prev, sdk::lib::shmstore *to_store,
              sdk::lib::shmstore *from_store)
{
    if (from_store == nullptr) {
        device_fatal("{}: from_store != __null", name);
    }
    auto *from = static_cast<uint8_t *>(from_store->open_segment(name));
    if (from == nullptr) {
        NIC_LOG_INFO("{}: no {} in the previous store, starting afresh", name, type.what);
        return sdk::SDK_RET_OK;
    }
    // Only the minor numbers decide; the major ones appear in the log alone.
    if (prev.minor == curr.minor) {
        size_t seg_size = from_store->segment_size(name);
        NIC_LOG_INFO("{}: Minor version matches, seg_size {} pstate {}", name, seg_size,
                     type.size);
        if (seg_size != type.size) {
            device_fatal("{}: seg_size == sizeof(pstate)", name);
        }
        return sdk::SDK_RET_OK;
    }
    if (to_store == from_store) {
        return sdk::SDK_RET_OK;
    }
    // A record shorter than the bytes carried over is not one of ours: the
    // copy would take the next segment's bytes into the new record.
    const size_t seg_size = from_store->segment_size(name);
    // The version takes the first eight bytes and the copy ends at offset plus length. Offset 16
    // with length 100 needs 116 bytes, while offset 0 with length 4 still needs 8.
    const size_t read_len =
        std::max<size_t>(sizeof(uint64_t), size_t(type.copy_offset) + type.copy_len);
    if (seg_size < read_len) {
        NIC_LOG_ERR("{}: {} of the previous store has {} bytes, the conversion reads {}: "
                    "not converted",
                    name, type.what, seg_size, read_len);
        return sdk::SDK_RET_OK;
    }
    if (to_store == nullptr) {
        device_fatal("{}: to_store != __null", name);
    }
    uint8_t *to;
    // A record that is already there is reused without init, so its bytes outside the copied range
    // keep their values.
    if (to_store->segment_exists(name)) {
        to = static_cast<uint8_t *>(to_store->open_segment(name));
        if (to == nullptr || to_store->segment_size(name) != type.size) {
            device_fatal("{}: to_store->segment_size(name) == sizeof(*to)", name);
        }
    } else {
        to = static_cast<uint8_t *>(to_store->create_segment(name, type.size, 0));
        if (to == nullptr) {
            device_fatal("{}: to != __null", name);
        }
        // Has to precede the copy below, which it could otherwise overwrite.
        type.init(to);
    }
    uint64_t version;
    memcpy(&version, from, sizeof(version));
    // With another version nothing is copied, and the record stays as init or its earlier user
    // left it.
    if (version == PSTATE_VERSION_1) {
        memcpy(to + type.copy_offset, from + type.copy_offset, type.copy_len);
    }
    NIC_LOG_INFO("{}: {} converted to version {}.{} -> {}.{}", name, type.what, prev.major,
                 prev.minor, curr.major, curr.minor);
    return sdk::SDK_RET_OK;
}
