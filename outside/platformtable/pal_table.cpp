/*
 * Fills gl_pal_info, a table of function pointers for register and memory access, mostly with thin
 * wrappers that forward to the pal_ functions. pal_init has to succeed before the table is used,
 * and pal_is_asic answers from the platform type stored there.
 */
#include <cstddef>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::lib {

// These offsets need a packed structure: 8-byte pointers follow a 4-byte start without padding,
// where normal alignment would put the first at 8. A changed layout stops the build.
static_assert(offsetof(pal_info_s, reg_read) == 4);
static_assert(offsetof(pal_info_s, reg_write) == 12);
static_assert(offsetof(pal_info_s, mem_read) == 20);
static_assert(offsetof(pal_info_s, mem_write) == 28);

pal_info_s gl_pal_info;

namespace {

int
table_reg_read (uint64_t addr, uint32_t *data, uint32_t num_words)
{
    return pal_reg_rd32w(addr, data, num_words);
}

int
table_reg_write (uint64_t addr, const uint32_t *data, uint32_t num_words)
{
    return pal_reg_wr32w(addr, data, num_words);
}

int
table_mem_read (uint64_t addr, uint8_t *data, uint32_t size, uint32_t flags)
{
    return pal_mem_rd(addr, data, size, flags);
}

int
table_mem_write (uint64_t addr, const uint8_t *data, uint32_t size, uint32_t flags)
{
    return pal_mem_wr(addr, data, size, flags);
}

int
table_memset (uint64_t addr, uint8_t value, uint32_t size, uint32_t flags)
{
    return pal_memset(addr, value, size, flags);
}

void *
table_mem_map (uint64_t addr, uint32_t size)
{
    // The table's signature has no flags argument, so 0 is passed.
    return pal_mem_map(addr, size, 0);
}

}    // namespace

pal_ret_t
pal_init (sdk::platform::platform_type_t platform_type, sdk::types::asic_mem_layout_t_ *)
{
    // Without a card image the table is left as it was.
    if (cardsim::card::instance() == nullptr) {
        return PAL_RET_NOK;
    }
    gl_pal_info.platform_type = platform_type;
    gl_pal_info.reg_read = table_reg_read;
    gl_pal_info.reg_write = table_reg_write;
    gl_pal_info.mem_read = table_mem_read;
    gl_pal_info.mem_write = table_mem_write;
    gl_pal_info.memset = table_memset;
    gl_pal_info.mem_map = table_mem_map;
    gl_pal_info.mem_unmap = pal_mem_unmap;
    return PAL_RET_OK;
}

bool
pal_is_asic (void)
{
    return gl_pal_info.platform_type == sdk::platform::PLATFORM_TYPE_HW;
}

}    // namespace sdk::lib
