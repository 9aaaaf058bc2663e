// The switch block's register spaces and PHY, kept in this process.
#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/pal/cpld_ps48.hpp"
#include "sdk/lib/pal/mes_block_sim.hpp"

namespace palsim {

namespace {

// Counts the spaces from the last enumerator, so PC must stay last in ps48_space_e; a space added
// behind it would index past the words array.
constexpr size_t SPACES = static_cast<size_t>(ps48_space_e::PC) + 1;
constexpr uint8_t PHY_REGS = 32;
constexpr uint8_t PHY_ADDR = 0;

// All state of the simulated block, guarded by lock. Both maps are sparse: a word or PHY register
// that was never set has no entry and reads as 0.
struct block_s {
    std::mutex lock;
    std::array<std::map<uint32_t, uint32_t>, SPACES> words;
    // Keyed by page, then register.
    std::map<std::pair<uint16_t, uint8_t>, uint16_t> phy;
    uint16_t page = 0;
};

// Built on first use, so a call made during static initialisation elsewhere still finds it
// constructed.
block_s &
block (void)
{
    static block_s b;
    return b;
}

std::string
hex (uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

bool
valid_offset (uint32_t offset)
{
    // Offsets 0x0 to 0xffc in steps of 4 pass; 0x6 and 0x1000 do not.
    return offset % 4 == 0 && offset < PS48_SPACE_BYTES;
}

// The checks sit inside the served body, so a refused access is still logged under the accessor's
// name. The body must not hold the block's lock, since ps48_get takes it and std::mutex is not
// recursive.
int
read_word (const char *name, ps48_space_e space, uint32_t offset, uint32_t *data)
{
    return callrecord::serve(name, hex(offset), [&] {
        if (!valid_offset(offset) || data == nullptr) {
            return -1;
        }
        *data = ps48_get(space, offset);
        return 0;
    });
}

int
write_word (const char *name, ps48_space_e space, uint32_t offset, uint32_t data)
{
    // Logs offset and value, such as "0x10 0x1".
    return callrecord::serve(name, hex(offset) + " " + hex(data), [&] {
        if (!valid_offset(offset)) {
            return -1;
        }
        ps48_set(space, offset, data);
        return 0;
    });
}

// Builds the log text of an MDIO call. The page is left out for register 22, which is the same on
// every page, and the PHY address is added only when it isn't 0: "reg=2 page=3 phy=1". The lock is
// released on return, before the call's body takes it again.
std::string
phy_args (uint8_t reg, uint8_t phy)
{
    std::lock_guard<std::mutex> hold(block().lock);
    std::string args = "reg=" + std::to_string(reg);
    if (reg != PHY_PAGE_REG) {
        args += " page=" + std::to_string(block().page);
    }
    return phy == PHY_ADDR ? args : args + " phy=" + std::to_string(phy);
}

}    // namespace

// Takes any offset unchecked, but the accessors reach only those that valid_offset accepts.
void
ps48_set (ps48_space_e space, uint32_t offset, uint32_t value)
{
    std::lock_guard<std::mutex> hold(block().lock);
    block().words[static_cast<size_t>(space)][offset] = value;
}

uint32_t
ps48_get (ps48_space_e space, uint32_t offset)
{
    std::lock_guard<std::mutex> hold(block().lock);
    const auto &w = block().words[static_cast<size_t>(space)];
    // Looked up with find, so reading an unset word adds no entry.
    auto it = w.find(offset);
    return it == w.end() ? 0 : it->second;
}

// Writes the given page directly and leaves the selected page alone. A value set for register 22
// here is not what cpld_mdio_rd returns, as that reads the selection itself.
void
phy_set (uint16_t page, uint8_t reg, uint16_t value)
{
    std::lock_guard<std::mutex> hold(block().lock);
    block().phy[{page, reg}] = value;
}

uint16_t
phy_get (uint16_t page, uint8_t reg)
{
    std::lock_guard<std::mutex> hold(block().lock);
    auto it = block().phy.find({page, reg});
    return it == block().phy.end() ? 0 : it->second;
}

void
mes_block_clear (void)
{
    std::lock_guard<std::mutex> hold(block().lock);
    for (auto &w : block().words) {
        w.clear();
    }
    block().phy.clear();
    block().page = 0;
}

}    // namespace palsim

namespace sdk::lib {

using palsim::ps48_space_e;

// Defines the read and write accessor of one space. The name is pasted together from the first
// argument, so __func__ yields the full accessor name that the call log uses.
#define PS48_SPACE(space, SPACE)                                                         \
    int pal_cpld_ps48_read_##space(uint32_t offset, uint32_t *data)                      \
    {                                                                                    \
        return palsim::read_word(__func__, ps48_space_e::SPACE, offset, data);           \
    }                                                                                    \
    int pal_cpld_ps48_write_##space(uint32_t offset, uint32_t data)                      \
    {                                                                                    \
        return palsim::write_word(__func__, ps48_space_e::SPACE, offset, data);          \
    }

PS48_SPACE(serdes, SERDES)
PS48_SPACE(mac0_csr, MAC0_CSR)
PS48_SPACE(mac0, MAC0)
PS48_SPACE(ncsi_hw_arb, NCSI_HW_ARB)
PS48_SPACE(swi_csr, SWI_CSR)
PS48_SPACE(mes, MES)

#undef PS48_SPACE

int
pal_cpld_ps48_read_pc (uint32_t offset, uint32_t *data)
{
    // Written out by hand because the macro would also define a write, and this space has none.
    return palsim::read_word(__func__, ps48_space_e::PC, offset, data);
}

int
cpld_mdio_rd (uint8_t reg, uint16_t *data, uint8_t phy)
{
    return callrecord::serve(__func__, palsim::phy_args(reg, phy), [&] {
        if (phy != palsim::PHY_ADDR || reg >= palsim::PHY_REGS || data == nullptr) {
            return -1;
        }
        auto &b = palsim::block();
        std::lock_guard<std::mutex> hold(b.lock);
        // Register 22 is answered from the selection; the others depend on it. After writing 6 to
        // register 22, register 2 is looked up as {6, 2}.
        if (reg == palsim::PHY_PAGE_REG) {
            *data = b.page;
        } else {
            auto it = b.phy.find({b.page, reg});
            *data = it == b.phy.end() ? 0 : it->second;
        }
        return 0;
    });
}

int
cpld_mdio_wr (uint8_t reg, uint16_t data, uint8_t phy)
{
    return callrecord::serve(__func__, palsim::phy_args(reg, phy) + " " + palsim::hex(data), [&] {
        // Pages from 256 up are refused and leave the earlier selection in force, so the selected
        // page stays within 0 to 255.
        if (phy != palsim::PHY_ADDR || reg >= palsim::PHY_REGS ||
            (reg == palsim::PHY_PAGE_REG && data >= palsim::PHY_PAGES)) {
            return -1;
        }
        auto &b = palsim::block();
        std::lock_guard<std::mutex> hold(b.lock);
        if (reg == palsim::PHY_PAGE_REG) {
            b.page = data;
        } else {
            b.phy[{b.page, reg}] = data;
        }
        return 0;
    });
}

}    // namespace sdk::lib
