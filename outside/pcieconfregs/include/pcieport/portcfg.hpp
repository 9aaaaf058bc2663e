// The configuration space of a port's hardware bridge (the function the
// server sees on the far side of its root port), ports 0-7, 4096 bytes
// each. It lives in the file "/var/run/pcieport_cfg" below the card root,
// so that every process on the card, and a host side driving the link,
// sees one copy.
//
// Layout: a type 1 header; the PCI Express capability at 0x80 (device
// control 0x88, link status 0x92, link status 2 0xB2); extended
// capabilities from 0x100 (a vendor-specific one that leads on), AER at
// 0x200 and the 16.0 GT/s physical layer at 0x340 (its status at 0x34C).
//
// Reads outside a port or the space give all ones, as a read of a missing
// function does; a link status of all ones reads as generation 15.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pcieport {

constexpr uint32_t PORTCFG_SIZE = 4096;

constexpr uint16_t PORTCFG_COMMAND = 0x04;
constexpr uint16_t PORTCFG_PRIBUS = 0x18;
constexpr uint16_t PORTCFG_SECBUS = 0x19;
constexpr uint16_t PORTCFG_SUBBUS = 0x1A;
constexpr uint16_t PORTCFG_PCIE_CAP = 0x80;
constexpr uint16_t PORTCFG_DEVCTL = 0x88;
constexpr uint16_t PORTCFG_LNKSTA = 0x92;
constexpr uint16_t PORTCFG_LNKSTA2 = 0xB2;
constexpr uint16_t PORTCFG_AER = 0x200;
constexpr uint16_t PORTCFG_AER_UESTA = 0x204;
constexpr uint16_t PORTCFG_AER_UEMSK = 0x208;
constexpr uint16_t PORTCFG_AER_UESEV = 0x20C;
constexpr uint16_t PORTCFG_AER_CESTA = 0x210;
constexpr uint16_t PORTCFG_AER_CEMSK = 0x214;
constexpr uint16_t PORTCFG_PHYSL_STA = 0x34C;

}    // namespace pcieport

uint8_t portcfg_readb(int port, uint16_t offset);
uint16_t portcfg_readw(int port, uint16_t offset);
uint32_t portcfg_readd(int port, uint16_t offset);
// `size` bytes from `offset`; negative for a bad port or a range beyond
// the space (nothing copied).
int portcfg_read(int port, uint16_t offset, void *buf, size_t size);

// Writes as the host makes them: read-only bits keep their value, bits
// that clear by writing one (the AER status registers) clear. Negative for
// a bad port or a range beyond the space.
int portcfg_writeb(int port, uint16_t offset, uint8_t value);
int portcfg_writew(int port, uint16_t offset, uint16_t value);
int portcfg_writed(int port, uint16_t offset, uint32_t value);

// The bridge's primary, secondary and subordinate bus numbers (any pointer
// may be null); negative for a bad port.
int portcfg_read_bus(int port, uint8_t *pribus, uint8_t *secbus, uint8_t *subbus);
// The link's current speed (generation) and negotiated width, from the
// link status register.
void portcfg_read_genwidth(int port, int *gen, int *width);
