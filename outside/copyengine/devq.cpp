#include "devq/devq.hpp"

#include <cstddef>

#include "hostmem/hostmem.hpp"
#include "irq/intr.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace devq {

namespace {

bool
is_host (uint64_t addr)
{
    return addr & hostmem::HOST_ADDR_TAG;
}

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
qstate_set_indexes (uint64_t addr, uint16_t p_index, uint16_t c_index)
{
    static_assert(offsetof(qstate_s, c_index) == offsetof(qstate_s, p_index) + 2);
    const uint16_t indexes[] = {p_index, c_index};
    return pal_result(sdk::lib::pal_mem_wr(addr + offsetof(qstate_s, p_index),
                                           reinterpret_cast<const uint8_t *>(indexes),
                                           sizeof(indexes), 0));
}

sdk::sdk_ret_t
qstate_set_p_index (uint64_t qstate_addr, uint16_t p_index)
{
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

bool
assert_intr (uint32_t intr)
{
    uint64_t addr = intr_assert_addr(intr);
    return addr != INTR_NO_ADDR &&
           sdk::lib::pal_reg_wr32(addr, intr_assert_data()) == sdk::lib::PAL_RET_OK;
}

}    // namespace devq
