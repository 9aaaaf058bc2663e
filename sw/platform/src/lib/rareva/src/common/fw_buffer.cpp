/*
 * Locates the firmware update partition, maps it and hands out its description. One buffer is
 * shared by the whole process and remembers the client it was mapped for. FwUpdateInit must
 * succeed before the description is of use, and only the owning client can release it.
 */
#include "rareva/fw_buffer.hpp"

#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

fw_buffer_s buffer;
const PdClient *buffer_owner;    // the client whose partition the buffer is in

bool
map_buffer (PdClient *pd)
{
    uint64_t size = 0;
    uint64_t base = pd->mp_->start_addr("fwupdate", &size);
    // Both zero and all ones count as a region that was not found.
    if (base == 0 || base == ~uint64_t(0)) {
        NIC_LOG_ERR("Failed to locate fwupdate region base");
        return false;
    }
    if (size == 0) {
        NIC_LOG_ERR("Failed to locate fwupdate region size");
        return false;
    }
    NIC_LOG_INFO("fw_buf_addr {:#x} fw_buf_size {}", base, size);
    void *mapping = sdk::lib::pal_mem_map(base, size, 0);
    if (mapping == nullptr) {
        NIC_LOG_ERR("Failed to map fw buffer");
        return false;
    }
    buffer = {true, base, uint32_t(size), mapping};
    buffer_owner = pd;
    return true;
}

}    // namespace

bool
FwUpdateInit (PdClient *pd)
{
    // A repeated call by the owner keeps the existing mapping.
    return (buffer.ready && buffer_owner == pd) || map_buffer(pd);
}

void
FwUpdateRelease (const PdClient *pd)
{
    if (buffer_owner != pd || pd == nullptr) {
        return;
    }
    if (buffer.mapping != nullptr) {
        sdk::lib::pal_mem_unmap(buffer.mapping);
    }
    // Clears ready as well, so the next FwUpdateInit maps afresh.
    buffer = {};
    buffer_owner = nullptr;
}

const fw_buffer_s &
fw_buffer (void)
{
    return buffer;
}
