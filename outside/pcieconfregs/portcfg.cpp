#include "pcieport/portcfg.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "callrecord/callrecord.hpp"
#include "pcieport/card_file.hpp"
#include "pcieport/portcfg_hw.hpp"

using namespace pcieport;

namespace {

constexpr int NPORTS = 8;

// Per port: the bytes the host reads, the bits its writes may change and
// the bits a written one clears.
struct bridge_cfg_s {
    uint8_t data[PORTCFG_SIZE];
    uint8_t wmask[PORTCFG_SIZE];
    uint8_t w1c[PORTCFG_SIZE];
};

struct field_s {
    uint16_t offset;
    uint8_t size;
    uint32_t value;
};

// The reset values after the vendor id: a PCI-to-PCI bridge with the
// PCI Express capability (an upstream port, 16 lanes at 16.0 GT/s) and
// the extended capabilities the link commands read.
constexpr field_s RESET_VALUES[] = {
    {0x02, 2, 0x1000},        // device id
    {0x06, 2, 0x0010},        // status: capability list
    {0x08, 4, 0x06040000},    // class: PCI-to-PCI bridge
    {0x0E, 1, 0x01},          // header type 1
    {0x34, 1, PORTCFG_PCIE_CAP},
    {PORTCFG_PCIE_CAP, 2, 0x0010},        // PCI Express, no next
    {PORTCFG_PCIE_CAP + 2, 2, 0x0052},    // version 2, upstream port
    {PORTCFG_PCIE_CAP + 4, 4, 0x00008022},    // max payload 512, role-based errors
    {PORTCFG_PCIE_CAP + 0x0C, 4, 0x00000104},    // 16.0 GT/s, x16
    {0x100, 4, 0x2001000B},    // vendor specific, next AER
    {PORTCFG_AER, 4, 0x34020001},    // AER version 2, next 16.0 GT/s
    {0x340, 4, 0x00010026},    // 16.0 GT/s physical layer, last
};

struct mask_s {
    uint16_t offset;
    uint8_t size;
    uint32_t wmask;
    uint32_t w1c;
};

// What the host may write: command bits, bus numbers, the device control
// and link control words, and the AER status (one clears) and controls.
constexpr mask_s WRITE_MASKS[] = {
    {PORTCFG_COMMAND, 2, 0x0547, 0},
    {0x06, 2, 0, 0xF900},    // status errors clear by writing one
    {0x0C, 1, 0xFF, 0},      // cache line size
    {PORTCFG_PRIBUS, 1, 0xFF, 0},
    {PORTCFG_SECBUS, 1, 0xFF, 0},
    {PORTCFG_SUBBUS, 1, 0xFF, 0},
    {0x20, 4, 0xFFF0FFF0, 0},    // memory window
    {0x24, 4, 0xFFF0FFF0, 0},    // prefetchable window
    {0x28, 4, 0xFFFFFFFF, 0},
    {0x2C, 4, 0xFFFFFFFF, 0},
    {0x3E, 2, 0x0043, 0},    // bridge control
    {PORTCFG_DEVCTL, 2, 0x7CFF, 0},
    {PORTCFG_DEVCTL + 2, 2, 0, 0x000F},    // device status
    {PORTCFG_PCIE_CAP + 0x10, 2, 0x0FEB, 0},    // link control
    {PORTCFG_PCIE_CAP + 0x30, 2, 0x003F, 0},    // link control 2
    {PORTCFG_AER_UESTA, 4, 0, 0x07FFF030},
    {PORTCFG_AER_UEMSK, 4, 0x07FFF030, 0},
    {PORTCFG_AER_UESEV, 4, 0x07FFF030, 0},
    {PORTCFG_AER_CESTA, 4, 0, 0x0000F1C1},
    {PORTCFG_AER_CEMSK, 4, 0x0000F1C1, 0},
};

std::mutex map_lock;
bridge_cfg_s *cfgs;

bridge_cfg_s *
bridge (int port)
{
    if (port < 0 || port >= NPORTS) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(map_lock);
    if (cfgs == nullptr) {
        cfgs = static_cast<bridge_cfg_s *>(
            map_card_file("/var/run/pcieport_cfg", sizeof(bridge_cfg_s) * NPORTS));
    }
    return cfgs ? &cfgs[port] : nullptr;
}

bool
in_space (uint32_t offset, size_t size)
{
    return size <= PORTCFG_SIZE && offset <= PORTCFG_SIZE - size;
}

void
put_le (uint8_t *at, uint32_t value, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t
read_le (int port, uint16_t offset, size_t size)
{
    uint8_t bytes[4];
    if (portcfg_read(port, offset, bytes, size) < 0) {
        return 0xFFFFFFFFu >> (8 * (4 - size));
    }
    uint32_t v = 0;
    for (size_t i = 0; i < size; i++) {
        v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return v;
}

int
host_write (const char *call, int port, uint16_t offset, uint32_t value, size_t size)
{
    return callrecord::serve(
        call,
        [&] {
            char args[48];
            snprintf(args, sizeof(args), "%d 0x%x 0x%x", port, offset, value);
            return std::string(args);
        },
        [&] {
            bridge_cfg_s *b = bridge(port);
            if (b == nullptr || !in_space(offset, size)) {
                return -1;
            }
            for (size_t i = 0; i < size; i++) {
                const uint8_t w = static_cast<uint8_t>(value >> (8 * i));
                uint8_t &d = b->data[offset + i];
                d = static_cast<uint8_t>((d & ~b->wmask[offset + i]) | (w & b->wmask[offset + i]));
                d = static_cast<uint8_t>(d & ~(w & b->w1c[offset + i]));
            }
            return 0;
        });
}

int
hw_write (int port, uint16_t offset, uint32_t value, size_t size)
{
    bridge_cfg_s *b = bridge(port);
    if (b == nullptr || !in_space(offset, size)) {
        return -1;
    }
    put_le(&b->data[offset], value, size);
    return 0;
}

}    // namespace

int
portcfg_read (int port, uint16_t offset, void *buf, size_t size)
{
    bridge_cfg_s *b = bridge(port);
    if (b == nullptr || buf == nullptr || !in_space(offset, size)) {
        return -1;
    }
    memcpy(buf, &b->data[offset], size);
    return 0;
}

uint8_t
portcfg_readb (int port, uint16_t offset)
{
    return static_cast<uint8_t>(read_le(port, offset, 1));
}

uint16_t
portcfg_readw (int port, uint16_t offset)
{
    return static_cast<uint16_t>(read_le(port, offset, 2));
}

uint32_t
portcfg_readd (int port, uint16_t offset)
{
    return read_le(port, offset, 4);
}

int
portcfg_writeb (int port, uint16_t offset, uint8_t value)
{
    return host_write("portcfg_writeb", port, offset, value, 1);
}

int
portcfg_writew (int port, uint16_t offset, uint16_t value)
{
    return host_write("portcfg_writew", port, offset, value, 2);
}

int
portcfg_writed (int port, uint16_t offset, uint32_t value)
{
    return host_write("portcfg_writed", port, offset, value, 4);
}

int
portcfg_read_bus (int port, uint8_t *pribus, uint8_t *secbus, uint8_t *subbus)
{
    uint8_t bus[3];
    if (portcfg_read(port, PORTCFG_PRIBUS, bus, sizeof(bus)) < 0) {
        return -1;
    }
    for (auto [out, v] : {std::pair{pribus, bus[0]}, {secbus, bus[1]}, {subbus, bus[2]}}) {
        if (out) {
            *out = v;
        }
    }
    return 0;
}

void
portcfg_read_genwidth (int port, int *gen, int *width)
{
    const uint16_t lnksta = portcfg_readw(port, PORTCFG_LNKSTA);
    *gen = lnksta & 0xF;
    *width = (lnksta >> 4) & 0x3F;
}

int
portcfg_hw_reset (int port, uint16_t vendorid)
{
    bridge_cfg_s *b = bridge(port);
    if (b == nullptr) {
        return -1;
    }
    memset(b, 0, sizeof(*b));
    put_le(&b->data[0], vendorid, 2);
    for (const field_s &f : RESET_VALUES) {
        put_le(&b->data[f.offset], f.value, f.size);
    }
    for (const mask_s &m : WRITE_MASKS) {
        put_le(&b->wmask[m.offset], m.wmask, m.size);
        put_le(&b->w1c[m.offset], m.w1c, m.size);
    }
    return 0;
}

int
portcfg_hw_writew (int port, uint16_t offset, uint16_t value)
{
    return hw_write(port, offset, value, 2);
}

int
portcfg_hw_writed (int port, uint16_t offset, uint32_t value)
{
    return hw_write(port, offset, value, 4);
}

int
portcfg_hw_set_link (int port, int gen, int width)
{
    // Data link layer active (bit 13) with the link.
    const uint16_t active = gen > 0 ? 0x2000 : 0;
    return portcfg_hw_writew(port, PORTCFG_LNKSTA,
                             static_cast<uint16_t>(active | (gen & 0xF) | ((width & 0x3F) << 4)));
}
