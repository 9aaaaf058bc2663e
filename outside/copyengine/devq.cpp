/*
 * Moves bytes at DMA addresses and keeps queue state in card memory for the device queues. Each
 * access looks at bit 63 of the address: with it set the access goes to hostmem, without it to the
 * card's memory through pal. Addresses from a driver or a caller are first put through driver_addr
 * or own_addr, which settle the LIF tag, because the dma_ functions use an address as it is given.
 */
#include "devq/devq.hpp"

#include <cstddef>
#include <cstring>

#include "hostmem/hostmem.hpp"
#include "irq/intr_block.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace devq {

namespace {

bool
is_host (uint64_t addr)
{
    return addr & hostmem::HOST_ADDR_TAG;
}

// Folds every pal failure into SDK_RET_INVALID_ARG, so callers cannot tell one card-memory failure
// from another.
sdk::sdk_ret_t
pal_result (sdk::lib::pal_ret_t ret)
{
    return ret == sdk::lib::PAL_RET_OK ? sdk::SDK_RET_OK : sdk::SDK_RET_INVALID_ARG;
}

}    // namespace

sdk::sdk_ret_t
qstate_read (uint64_t addr, qstate_s *qs)
{
    return pal_result(sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(qs), sizeof(*qs), 0));
}

sdk::sdk_ret_t
qstate_write (uint64_t addr, const qstate_s &qs)
{
    return pal_result(
        sdk::lib::pal_mem_wr(addr, reinterpret_cast<const uint8_t *>(&qs), sizeof(qs), 0));
}

sdk::sdk_ret_t
qstate_set_p_index (uint64_t qstate_addr, uint16_t p_index)
{
    // Writes just these two bytes, so the consumer index and the rest of the state keep their
    // values.
    return pal_result(sdk::lib::pal_mem_wr(qstate_addr + offsetof(qstate_s, p_index),
                                           reinterpret_cast<const uint8_t *>(&p_index),
                                           sizeof(p_index), 0));
}

bool
driver_addr (uint64_t addr, bool host_dev, uint16_t lif, uint64_t *out)
{
    if (!host_dev) {
        *out = addr;
        return !is_host(addr);
    }
    // A bus address must fit below the tag bits. One that already carries bit 63 is above the
    // limit too, and *out is then left unwritten.
    if (addr >= hostmem::BUS_ADDR_LIMIT) {
        return false;
    }
    *out = hostmem::tagged_addr(addr, lif);
    return true;
}

bool
own_addr (uint64_t addr, uint16_t lif, uint64_t *out)
{
    hostmem::host_addr_s a;
    if (!is_host(addr)) {
        *out = addr;
        return true;
    }
    // LIF 0 in the tag counts as no tag. For LIF 33, 0x8000000007700000 becomes
    // 0x8210000007700000, while an address tagged for LIF 34 is refused.
    if (!hostmem::decode(addr, &a) || (a.lif != 0 && a.lif != (lif & hostmem::LIF_MASK))) {
        return false;
    }
    *out = hostmem::tagged_addr(a.bus_addr, lif);
    return true;
}

sdk::sdk_ret_t
dma_read (uint64_t addr, void *buf, uint64_t len)
{
    if (is_host(addr)) {
        return hostmem::read(addr, buf, len);
    }
    return pal_result(sdk::lib::pal_mem_rd(addr, static_cast<uint8_t *>(buf), len, 0));
}

sdk::sdk_ret_t
dma_write (uint64_t addr, const void *buf, uint64_t len)
{
    if (is_host(addr)) {
        return hostmem::write(addr, buf, len);
    }
    return pal_result(sdk::lib::pal_mem_wr(addr, static_cast<const uint8_t *>(buf), len, 0));
}

uint8_t *
card_bytes (uint64_t addr, uint64_t len)
{
    return is_host(addr) ? nullptr : static_cast<uint8_t *>(sdk::lib::pal_mem_map(addr, len, 0));
}

sdk::sdk_ret_t
dma_copy (uint64_t src, uint64_t dst, uint64_t len, uint8_t *bounce)
{
    // Returns before any address is looked at, so an empty copy succeeds even with addresses that
    // do not exist.
    if (len == 0) {
        return sdk::SDK_RET_OK;
    }
    if (!is_host(src)) {
        const uint8_t *from = card_bytes(src, len);
        if (from == nullptr) {
            return sdk::SDK_RET_INVALID_ARG;
        }
        if (is_host(dst)) {
            return hostmem::write(dst, from, len);
        }
        uint8_t *to = card_bytes(dst, len);
        if (to == nullptr) {
            return sdk::SDK_RET_INVALID_ARG;
        }
        memmove(to, from, len);
        return sdk::SDK_RET_OK;
    }
    if (!is_host(dst)) {
        uint8_t *to = card_bytes(dst, len);
        return to ? hostmem::read(src, to, len) : sdk::SDK_RET_INVALID_ARG;
    }
    // Neither side can be mapped here, so the bytes are staged in bounce. A failed read returns
    // before dst is written.
    const sdk::sdk_ret_t ret = hostmem::read(src, bounce, len);
    return ret == sdk::SDK_RET_OK ? hostmem::write(dst, bounce, len) : ret;
}

bool
assert_intr (uint32_t intr)
{
    return intr_assert(intr);
}

}    // namespace devq
