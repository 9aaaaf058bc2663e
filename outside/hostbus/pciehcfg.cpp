/*
 * Reads and writes a configuration space held as parallel byte arrays: current values, reset
 * values and a mask of writable bits. Reads and writes are checked for range, while pciehcfg_set
 * lays a register down in all three arrays.
 */
#include "hostbus/pciehcfg.hpp"

#include <cstring>

namespace {

bool
access_ok (const pciehcfg_t *cfg, uint16_t offset, uint8_t size)
{
    // Natural alignment keeps an access within one dword. The sum is an int, so an offset near
    // 65535 does not wrap.
    return (size == 1 || size == 2 || size == 4) && offset % size == 0 &&
           offset + size <= cfg->size;
}

uint32_t
get (const uint8_t *bytes, uint16_t offset, uint8_t size)
{
    uint32_t v = 0;
    memcpy(&v, bytes + offset, size);    // little endian, as the bus is
    return v;
}

void
put (uint8_t *bytes, uint16_t offset, uint8_t size, uint32_t v)
{
    memcpy(bytes + offset, &v, size);
}

}    // namespace

void
pciehcfg_get_cfgspace (pciehcfg_t *cfg, pciehcfgspace_t *out)
{
    out->cur = cfg->cur;
    out->msk = cfg->msk;
    out->size = cfg->size;
}

int
pciehcfg_read (const pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t *val)
{
    if (!access_ok(cfg, offset, size)) {
        return -1;
    }
    *val = get(cfg->cur, offset, size);
    return 0;
}

int
pciehcfg_write (pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t val)
{
    if (!access_ok(cfg, offset, size)) {
        return -1;
    }
    // With cur 0x1234, mask 0x00ff and val 0xabcd the register becomes 0x12cd; read-only bits are
    // dropped without an error.
    const uint32_t writable = get(cfg->msk, offset, size);
    const uint32_t kept = get(cfg->cur, offset, size) & ~writable;
    put(cfg->cur, offset, size, kept | (val & writable));
    return 0;
}

void
pciehcfg_set (pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t val, uint32_t writable)
{
    put(cfg->cur, offset, size, val);
    put(cfg->rst, offset, size, val);
    put(cfg->msk, offset, size, writable);
}
