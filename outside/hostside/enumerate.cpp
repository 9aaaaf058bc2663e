// Enumeration as a server's firmware does it: bus numbers, functions,
// BARs sized by the bits that do not stick and placed naturally aligned,
// then SR-IOV and function level reset.
#include <algorithm>
#include <thread>

#include "hostbus/pciehw.hpp"
#include "hostside/host.hpp"
#include "pcieport/pcieport.hpp"

namespace hostside {

namespace {

// Offsets into a function's standard PCI configuration header.
constexpr uint16_t CFG_COMMAND = 0x04;
constexpr uint16_t CFG_CLASS = 0x08;
constexpr uint16_t CFG_HEADER_TYPE = 0x0e;
constexpr uint16_t CFG_BAR0 = 0x10;
constexpr uint16_t CFG_BUSES = 0x18;    // a bridge's primary, secondary, subordinate
constexpr uint16_t CFG_CAP_PTR = 0x34;
// Memory space enable (bit 1) and bus master enable (bit 2): the function answers at its BARs and
// may start DMA.
constexpr uint16_t CMD_MEM_MASTER = 0x6;
constexpr uint16_t EXT_CAP_START = 0x100;
constexpr uint8_t CAP_PCIE = 0x10;
constexpr uint16_t PCIE_DEVCTL = 0x08;
constexpr uint16_t DEVCTL_FLR = 0x8000;
constexpr uint16_t EXT_CAP_SRIOV = 0x10;
// Offsets from the start of the SR-IOV capability, whose place find_ext_cap returns.
constexpr uint16_t SRIOV_CTRL = 0x08, SRIOV_TOTALVFS = 0x0e, SRIOV_NUMVFS = 0x10,
                   SRIOV_VFOFFSET = 0x14, SRIOV_VFSTRIDE = 0x16, SRIOV_BAR0 = 0x24;
// VF enable (bit 0) together with the VFs' memory space enable (bit 3).
constexpr uint16_t SRIOV_VF_ENABLE_MSE = 0x9;
constexpr uint8_t SUBORDINATE_ALL = 0xff;

// Packs 8 bits of bus, 5 of device and 3 of function: bus 1, device 2, function 3 give 0x0113.
uint16_t
bdf_of (uint8_t bus, uint8_t dev, uint8_t fn)
{
    return uint16_t(bus << 8 | dev << 3 | fn);
}

}    // namespace

// The card moves its functions to the new bus when it hears of the change
// (at its next port poll).
int
host::wait_bus_taken (void)
{
    const auto deadline = std::chrono::steady_clock::now() + cfg_.timeout;
    for (;;) {
        const pcieport_info_t *info = pcieport_info_get_or_map(1);
        // The hardware's view of the bus counts only while attached and mapped; otherwise the
        // port's own record decides alone.
        const pciehw_shmem_t *hw = attached() ? pciehw_get_shmem() : nullptr;
        if (info && info->pcieport[cfg_.port].secbus == cfg_.secbus &&
            (hw == nullptr || hw->secbus[cfg_.port] == cfg_.secbus)) {
            return OK;
        }
        // The clock is looked at after the check, so even a zero timeout tests the state once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return TIMEOUT;
        }
        std::this_thread::yield();
    }
}

int
host::enumerate (void)
{
    // Starts afresh: earlier functions are forgotten and BAR placement returns to the bottom of
    // the memory window.
    functions_.clear();
    next_addr_ = cfg_.mem_base;
    const uint16_t bridge = 0;    // bus 0, device 0: the port's bridge
    uint32_t ids = 0;
    int rc = cfg_read(bridge, 0, 4, &ids);
    if (rc == OK) {
        // One write sets primary bus 0, the secondary bus and the subordinate bus: secbus 1 gives
        // 0x00ff0100. With the subordinate at 0xff the bridge also passes on requests for buses
        // above secbus, where VFs may fall.
        rc = cfg_write(bridge, CFG_BUSES, 4, uint32_t(SUBORDINATE_ALL) << 16 | cfg_.secbus << 8);
    }
    if (rc == OK) {
        // Must come before the scan: a function that has not moved to the new bus yet would look
        // absent and be skipped.
        rc = wait_bus_taken();
    }
    for (uint8_t dev = 0; rc == OK && dev < 32; dev++) {
        uint32_t header = 0;
        for (uint8_t fn = 0; rc == OK && fn < 8; fn++) {
            const uint16_t bdf = bdf_of(cfg_.secbus, dev, fn);
            const int present = cfg_read(bdf, 0, 4, &ids);
            if (present == UNSUPPORTED || (present == OK && (ids & 0xffff) == 0xffff)) {
                break;    // no function 0 means no device; a gap ends the functions
            }
            rc = present == OK ? probe(bdf, false, 0) : present;
            if (fn == 0 && (rc = cfg_read(bdf, CFG_HEADER_TYPE, 1, &header)) == OK &&
                (header & 0x80) == 0) {
                break;    // a single-function device
            }
        }
    }
    return rc;
}

// Reads a function's identity, sizes and places its BARs and turns on its
// decoding (a VF's BARs are its PF's to place).
int
host::probe (uint16_t bdf, bool vf, uint16_t pf_bdf)
{
    function_s f = {};
    f.bdf = bdf;
    f.vf = vf;
    f.pf_bdf = pf_bdf;
    uint32_t ids = 0, classcode = 0;
    int rc = cfg_read(bdf, 0, 4, &ids);
    if (rc == OK) {
        rc = cfg_read(bdf, CFG_CLASS, 4, &classcode);
    }
    f.vendorid = uint16_t(ids);
    f.deviceid = uint16_t(ids >> 16);
    // The register's low byte is the revision, so 0x02000005 becomes class code 0x020000.
    f.classcode = classcode >> 8;
    uint16_t sriov = 0;
    uint32_t totalvfs = 0;
    // A function without the capability keeps totalvfs at 0, and vf_enable then refuses any count
    // for it.
    if (rc == OK && !vf && find_ext_cap(bdf, EXT_CAP_SRIOV, &sriov) == OK) {
        rc = cfg_read(bdf, sriov + SRIOV_TOTALVFS, 2, &totalvfs);
        f.totalvfs = uint16_t(totalvfs);
    }
    if (rc == OK && !vf) {
        // The order matters: placing needs the sizes, programming needs the addresses, and
        // decoding is turned on last, when the BARs hold them.
        rc = size_bars(bdf, CFG_BAR0, 6, &f.bars);
    }
    if (rc == OK && !vf) {
        rc = place(&f.bars, 1);
    }
    if (rc == OK && !vf) {
        rc = program_bars(bdf, CFG_BAR0, f.bars);
    }
    if (rc == OK) {
        rc = cfg_write(bdf, CFG_COMMAND, 2, CMD_MEM_MASTER);
    }
    if (rc == OK) {
        functions_.push_back(f);
    }
    return rc;
}

// Sizes the BAR registers from bar0: each written with all ones reads back
// the bits its size leaves writable; the value is put back afterwards.
int
host::size_bars (uint16_t bdf, uint16_t bar0, int nbars, std::vector<bar_s> *bars)
{
    for (int i = 0; i < nbars; i++) {
        const uint16_t reg = uint16_t(bar0 + 4 * i);
        uint32_t saved = 0, lo = 0, hi = 0xffffffff, saved_hi = 0;
        int rc = cfg_read(bdf, reg, 4, &saved);
        rc = rc == OK ? cfg_write(bdf, reg, 4, ~0u) : rc;
        rc = rc == OK ? cfg_read(bdf, reg, 4, &lo) : rc;
        rc = rc == OK ? cfg_write(bdf, reg, 4, saved) : rc;
        // Bit 0 clear means a memory BAR and type bits 10 a 64-bit one, which takes the next
        // register as its upper half.
        const bool is64 = (lo & 0x7) == 0x4;
        if (rc == OK && is64 && i + 1 < nbars) {
            rc = cfg_read(bdf, reg + 4, 4, &saved_hi);
            rc = rc == OK ? cfg_write(bdf, reg + 4, 4, ~0u) : rc;
            rc = rc == OK ? cfg_read(bdf, reg + 4, 4, &hi) : rc;
            rc = rc == OK ? cfg_write(bdf, reg + 4, 4, saved_hi) : rc;
        }
        if (rc != OK) {
            return rc;
        }
        // The size is the two's complement of the address mask: lo 0xfff00004 and hi 0xffffffff
        // give mask 0xfffffffffff00000 and size 0x100000. A 32-bit BAR gets ones as its upper half
        // so that the same sum works.
        const uint64_t mask = (is64 ? uint64_t(hi) << 32 : ~0ull << 32) | (lo & ~0xfu);
        // I/O BARs (bit 0 set) and registers without writable address bits are left out.
        if ((lo & 1) == 0 && (lo & ~0xfu) != 0) {
            bars->push_back({uint8_t(i), is64, ~mask + 1, 0});
        }
        // Steps over the upper half, so that it is not sized as a BAR of its own. The index kept
        // is that of the lower register, which program_bars relies on.
        i += is64 ? 1 : 0;
    }
    return OK;
}

// Places `count` copies of each BAR back to back (a PF's VFs), each
// naturally aligned, largest first so that none wastes the window.
int
host::place (std::vector<bar_s> *bars, uint64_t count)
{
    std::vector<bar_s *> order;
    for (bar_s &b : *bars) {
        order.push_back(&b);
    }
    std::sort(order.begin(), order.end(), [](bar_s *a, bar_s *b) { return a->size > b->size; });
    for (bar_s *b : order) {
        // Rounds up to a multiple of the size, which must be a power of two: from 0x1000, a BAR of
        // 0x10000 goes to 0x10000.
        const uint64_t addr = (next_addr_ + b->size - 1) & ~(b->size - 1);
        // All copies must end within the window, and a 32-bit BAR can't hold an address at or
        // above 4 GiB.
        if (addr + b->size * count > cfg_.mem_limit || (!b->is64 && addr >> 32)) {
            return NO_SPACE;
        }
        b->addr = addr;
        next_addr_ = addr + b->size * count;
    }
    return OK;
}

// Writes the addresses that place chose. With bar0 in the SR-IOV capability, the address is that
// of the first VF's copy.
int
host::program_bars (uint16_t bdf, uint16_t bar0, const std::vector<bar_s> &bars)
{
    for (const bar_s &b : bars) {
        const uint16_t reg = uint16_t(bar0 + 4 * b.index);
        int rc = cfg_write(bdf, reg, 4, uint32_t(b.addr));
        if (rc == OK && b.is64) {
            rc = cfg_write(bdf, reg + 4, 4, uint32_t(b.addr >> 32));
        }
        if (rc != OK) {
            return rc;
        }
    }
    return OK;
}

int
host::find_cap (uint16_t bdf, uint8_t id, uint16_t *at)
{
    uint32_t ptr = 0;
    int rc = cfg_read(bdf, CFG_CAP_PTR, 1, &ptr);
    // Capabilities lie at 0x40 or above, so a smaller pointer ends the list. The 48 hops are the
    // dwords from 0x40 to 0xff, which stops a list that loops.
    for (int hops = 0; rc == OK && ptr >= 0x40 && hops < 48; hops++) {
        uint32_t header = 0;
        if ((rc = cfg_read(bdf, uint16_t(ptr & ~3u), 2, &header)) != OK) {
            break;
        }
        if ((header & 0xff) == id) {
            *at = uint16_t(ptr & ~3u);
            return OK;
        }
        // The header's low byte is the id and its high byte the next pointer: 0x5010 is capability
        // 0x10 with the next at 0x50.
        ptr = header >> 8;
    }
    return rc == OK ? UNSUPPORTED : rc;
}

int
host::find_ext_cap (uint16_t bdf, uint16_t id, uint16_t *at)
{
    uint32_t off = EXT_CAP_START;
    int rc = OK;
    // 960 is the number of dwords from 0x100 to 0xfff, again a bound against a looping list.
    for (int hops = 0; rc == OK && off >= EXT_CAP_START && hops < 960; hops++) {
        uint32_t header = 0;
        if ((rc = cfg_read(bdf, uint16_t(off), 4, &header)) != OK || header == 0) {
            break;
        }
        if ((header & 0xffff) == id) {
            *at = uint16_t(off);
            return OK;
        }
        // Bits 20 to 31 hold the next offset; 0 falls below EXT_CAP_START and ends the walk.
        off = (header >> 20) & ~3u;
    }
    return rc == OK ? UNSUPPORTED : rc;
}

int
host::vf_enable (uint16_t pf_bdf, uint16_t numvfs)
{
    auto pf = std::find_if(functions_.begin(), functions_.end(),
                           [&](const function_s &f) { return f.bdf == pf_bdf && !f.vf; });
    uint16_t sriov = 0;
    // The PF must have been found by enumerate, which also read the totalvfs limit used here.
    if (pf == functions_.end() || numvfs == 0 || numvfs > pf->totalvfs ||
        find_ext_cap(pf_bdf, EXT_CAP_SRIOV, &sriov) != OK) {
        return BAD_ARG;
    }
    std::vector<bar_s> vfbars;
    uint32_t offset = 0, stride = 0;
    // The VF count goes first, since SR-IOV lets the offset and stride depend on it. The BARs are
    // programmed before VF enable, so the VFs appear with their addresses set.
    int rc = cfg_write(pf_bdf, sriov + SRIOV_NUMVFS, 2, numvfs);
    rc = rc == OK ? cfg_read(pf_bdf, sriov + SRIOV_VFOFFSET, 2, &offset) : rc;
    rc = rc == OK ? cfg_read(pf_bdf, sriov + SRIOV_VFSTRIDE, 2, &stride) : rc;
    rc = rc == OK ? size_bars(pf_bdf, sriov + SRIOV_BAR0, 6, &vfbars) : rc;
    rc = rc == OK ? place(&vfbars, numvfs) : rc;
    rc = rc == OK ? program_bars(pf_bdf, sriov + SRIOV_BAR0, vfbars) : rc;
    rc = rc == OK ? cfg_write(pf_bdf, sriov + SRIOV_CTRL, 2, SRIOV_VF_ENABLE_MSE) : rc;
    for (uint16_t i = 0; rc == OK && i < numvfs; i++) {
        // The sum may carry into the next bus: PF 0x0100 with offset 256 puts VF 0 at 0x0200. From
        // here on pf must not be used, as probe appends to functions_ and may move its elements.
        const uint16_t bdf = uint16_t(pf_bdf + offset + i * stride);
        rc = probe(bdf, true, pf_bdf);
        for (bar_s b : rc == OK ? vfbars : std::vector<bar_s>{}) {
            // b is a copy, so vfbars keeps the first VF's addresses: with size 0x4000, VF 3 lies
            // 0xc000 above them.
            b.addr += b.size * i;    // VF i's lies i sizes above the first's
            functions_.back().bars.push_back(b);
        }
    }
    return rc;
}

int
host::flr (uint16_t bdf)
{
    auto fn = std::find_if(functions_.begin(), functions_.end(),
                           [&](const function_s &f) { return f.bdf == bdf; });
    uint16_t pcie = 0;
    uint32_t devctl = 0;
    if (fn == functions_.end() || find_cap(bdf, CAP_PCIE, &pcie) != OK) {
        return BAD_ARG;
    }
    int rc = cfg_read(bdf, pcie + PCIE_DEVCTL, 2, &devctl);
    // Writes back the value read with the reset bit added, which keeps the register's other
    // settings.
    rc = rc == OK ? cfg_write(bdf, pcie + PCIE_DEVCTL, 2, devctl | DEVCTL_FLR) : rc;
    if (rc != OK) {
        return rc;
    }
    // A copy, because erasing the VFs below shifts the elements and leaves fn invalid.
    const function_s kept = *fn;
    if (!kept.vf) {
        // Resetting a PF also ends its VFs, so they leave the list, and the PF's cleared BARs get
        // their old addresses back. A VF has no BARs of its own to restore, only its command
        // register.
        std::erase_if(functions_, [&](const function_s &f) { return f.vf && f.pf_bdf == bdf; });
        rc = program_bars(bdf, CFG_BAR0, kept.bars);
    }
    return rc == OK ? cfg_write(bdf, CFG_COMMAND, 2, CMD_MEM_MASTER) : rc;
}

}    // namespace hostside
