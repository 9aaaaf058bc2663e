#include "hostbus/pciehdevice.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "callrecord/callrecord.hpp"
#include "irq/intr.hpp"
#include "irq/intr_block.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace {

struct kind_s {
    uint8_t type;
    uint16_t pf_id;
    uint16_t vf_id;
    uint32_t classcode;
};

// Kind 10 is an Ethernet PF whose VFs pass through to guests: to the host
// it is an Ethernet PF like kind 1.
constexpr kind_s k_kinds[] = {
    {PCIEHDEVICE_ETH, PCIEHDEVICE_ETH_PF_ID, PCIEHDEVICE_ETH_VF_ID, 0x020000},
    {PCIEHDEVICE_MGMTETH, PCIEHDEVICE_MGMT_ID, PCIEHDEVICE_ETH_VF_ID, 0x020000},
    {PCIEHDEVICE_ACCEL, 0x1007, 0x1007, 0x120000},
    {PCIEHDEVICE_NVME, 0x1008, 0x1008, 0x010802},
    {PCIEHDEVICE_VIRTIO, 0x1009, 0x1009, 0x020000},
    {PCIEHDEVICE_PCIESTRESS, 0x100a, 0x100a, 0xff0000},
    {PCIEHDEVICE_DEBUG, PCIEHDEVICE_DEBUG_ID, PCIEHDEVICE_DEBUG_ID, 0xff0000},
    {PCIEHDEVICE_RCDEV, 0x100c, 0x100c, 0xff0000},
    {PCIEHDEVICE_CRYPT, PCIEHDEVICE_CRYPT_ID, PCIEHDEVICE_CRYPT_ID, 0x108000},
    {PCIEHDEVICE_ETH_KYV, PCIEHDEVICE_ETH_PF_ID, PCIEHDEVICE_ETH_VF_ID, 0x020000},
};

constexpr uint32_t k_max_vfs = 64;
constexpr uint16_t k_pcie_cap = PCIEHCFG_PCIE_CAP;
constexpr uint16_t k_msix_cap = 0x70;
constexpr uint32_t k_msix_table = PCIEHDEVICE_MSIX_TABLE_OFFSET;
constexpr uint32_t k_msix_pba = PCIEHDEVICE_MSIX_PBA_OFFSET;
constexpr uint32_t k_msix_entry = 16;

bool g_registered = false;

const kind_s *
kind_of (uint8_t type)
{
    for (const kind_s &k : k_kinds) {
        if (k.type == type) {
            return &k;
        }
    }
    return nullptr;
}

uint64_t
pow2_at_least (uint64_t n)
{
    uint64_t p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

// A 64-bit memory BAR of size at register reg: the host reads its size
// back as the bits it cannot write.
void
bar64_regs (pciehcfg_t *cfg, uint16_t reg, uint64_t size)
{
    const uint64_t writable = ~(size - 1);
    pciehcfg_set(cfg, reg, 4, 0x4, uint32_t(writable) & ~0xfu);
    pciehcfg_set(cfg, reg + 4, 4, 0, uint32_t(writable >> 32));
}

pciehbar_t *
add_bar (pciehdev_t *dev, int idx, uint64_t size)
{
    dev->bars[idx] = {PCIEHBAR_MEM64, uint8_t(idx), {}, size, {}};
    return &dev->bars[idx];
}

void
add_mem (pciehbar_t *bar, int slot, uint64_t offset, uint64_t size, uint64_t cardpa,
         bool notify = false)
{
    if (size && cardpa && cardpa != INTR_NO_ADDR) {
        bar->regions[slot] = {PCIEHBAR_REGION_MEM, notify, {}, 0, offset, size, cardpa, 0, 0};
    }
}

// The function's interrupts from intrb: their control blocks at 8192, 32
// bytes each, served by the interrupt block, and their MSI-X entries at the
// table, 16 bytes each, as long as both fit below the next.
void
add_intr (pciehbar_t *bar, const pciehdev_t *dev)
{
    const uint64_t ctrl = uint64_t(dev->intrc) * INTR_CTRL_STRIDE;
    const uint64_t table = uint64_t(dev->intrc) * k_msix_entry;
    if (dev->intrc && PCIEHDEVICE_INTR_CTRL_OFFSET + ctrl <= k_msix_table &&
        k_msix_table + table <= k_msix_pba &&
        intr_drvcfg_addr(dev->intrb + dev->intrc - 1) != INTR_NO_ADDR) {
        bar->regions[1] = {PCIEHBAR_REGION_INTR, 0, {}, dev->intrb, PCIEHDEVICE_INTR_CTRL_OFFSET,
                           ctrl, intr_drvcfg_addr(dev->intrb), 0, 0};
        add_mem(bar, 2, k_msix_table, table, intr_msixcfg_addr(dev->intrb));
    }
}

// A doorbell page per LIF, reaching the chip's doorbells of that LIF.
void
add_doorbells (pciehbar_t *bar, uint32_t lifb, uint32_t lifc)
{
    using sdk::asic::pd::asic_hostdb_addr;
    const uint64_t base = asic_hostdb_addr(uint16_t(lifb), 0, 0);
    bar->regions[0] = {PCIEHBAR_REGION_DB, 0, {}, lifb, 0, uint64_t(lifc) * PCIEHBAR_DB_PAGE,
                       base, uint32_t(asic_hostdb_addr(uint16_t(lifb + 1), 0, 0) - base),
                       uint32_t(asic_hostdb_addr(uint16_t(lifb), 0, 1) - base)};
}

// The BARs of a function from its block; VF i's command page is i strides
// above the first. The debug device hands each write to its page on.
void
add_bars (pciehdev_t *dev, const pciehdev_fn_res_s &res, uint64_t barpa)
{
    pciehbar_t *regs = add_bar(dev, 0, PCIEHDEVICE_REGS_BAR_SIZE);
    add_mem(regs, 0, 0, std::min<uint64_t>(res.barsz, PCIEHDEVICE_INTR_CTRL_OFFSET), barpa,
            dev->devtype == PCIEHDEVICE_DEBUG);
    add_intr(regs, dev);
    const uint32_t lifs = res.lifc ? res.lifc : 1;
    pciehbar_t *db = add_bar(dev, 2, pow2_at_least(PCIEHBAR_DB_PAGE * lifs));
    if (res.lifc) {
        add_doorbells(db, dev->lifb, res.lifc);
    }
    if (res.cmbsz) {
        add_mem(add_bar(dev, 4, pow2_at_least(res.cmbsz)), 0, 0, res.cmbsz, res.cmbpa);
    }
}

void
header (pciehdev_t *dev, const pciemgr_params_t &params, uint16_t deviceid, uint32_t classcode)
{
    pciehcfg_t *cfg = &dev->cfg;
    cfg->size = PCIEHCFG_SIZE;
    pciehcfg_set(cfg, 0x00, 2, params.vendorid);
    pciehcfg_set(cfg, 0x02, 2, deviceid);
    // memory, bus master, parity, SERR, INTx disable
    pciehcfg_set(cfg, PCIEHCFG_COMMAND, 2, 0, 0x0546);
    pciehcfg_set(cfg, 0x06, 2, 0x0010);    // a capability list
    pciehcfg_set(cfg, 0x08, 4, classcode << 8);
    pciehcfg_set(cfg, 0x2c, 2, params.subvendorid);
    pciehcfg_set(cfg, 0x2e, 2, params.subdeviceid);
    pciehcfg_set(cfg, 0x34, 1, k_pcie_cap);
    pciehcfg_set(cfg, 0x3c, 1, 0, 0xff);    // interrupt line

    pciehcfg_set(cfg, k_pcie_cap, 2, 0x10 | k_msix_cap << 8);
    pciehcfg_set(cfg, k_pcie_cap + 2, 2, 0x0002);              // version 2, endpoint
    pciehcfg_set(cfg, k_pcie_cap + 4, 4, 0x10008000);          // FLR, slot power
    pciehcfg_set(cfg, k_pcie_cap + 8, 2, 0x2810, 0xffff);      // device control
    const uint32_t link = params.cap_gen | uint32_t(params.cap_width) << 4;
    pciehcfg_set(cfg, k_pcie_cap + 0x0c, 4, link);             // link capabilities
    pciehcfg_set(cfg, k_pcie_cap + 0x12, 2, link);             // link status

    const uint32_t vectors = dev->intrc ? dev->intrc : 1;
    pciehcfg_set(cfg, k_msix_cap, 2, 0x11);
    pciehcfg_set(cfg, k_msix_cap + 2, 2, (vectors - 1) & 0x7ff, 0xc000);
    pciehcfg_set(cfg, k_msix_cap + 4, 4, k_msix_table);        // BIR 0
    pciehcfg_set(cfg, k_msix_cap + 8, 4, k_msix_pba);

    for (const pciehbar_t &bar : dev->bars) {
        if (bar.type == PCIEHBAR_MEM64) {
            bar64_regs(cfg, uint16_t(PCIEHCFG_BAR0 + 4 * bar.cfgidx), bar.size);
        }
    }
    if (dev->rom.size) {
        pciehcfg_set(cfg, 0x30, 4, 0, uint32_t(~(dev->rom.size - 1)) | 1);
    }
}

// The VPD capability of an Ethernet function, last in the capability list
// after MSI-X. The host writes the address word; the data register is the
// function's to fill (the PCIe core answers from the VPD image).
bool
has_vpd (uint8_t type)
{
    return type == PCIEHDEVICE_ETH || type == PCIEHDEVICE_MGMTETH || type == PCIEHDEVICE_ETH_KYV;
}

void
vpd_cap (pciehcfg_t *cfg)
{
    pciehcfg_set(cfg, k_msix_cap + 1, 1, PCIEHCFG_VPD_CAP);    // MSI-X's next
    pciehcfg_set(cfg, PCIEHCFG_VPD_CAP, 2, PCIEHCFG_VPD_CAP_ID);    // the last one
    pciehcfg_set(cfg, PCIEHCFG_VPD_ADDR, 2, 0, 0xffff);
    pciehcfg_set(cfg, PCIEHCFG_VPD_DATA, 4, 0);
}

// The PF's SR-IOV capability: the VFs' count, device id and BARs; the
// routing offset is the tree's, set when it is finalized.
void
sriov_cap (pciehdev_t *pf, const pciehdev_t *vf0, uint16_t vf_id)
{
    pciehcfg_t *cfg = &pf->cfg;
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_CAP, 4, 0x00010010);
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_CTRL, 2, 0, 0x0019);    // VF enable, memory, ARI
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_CAP + 0x0c, 2, pf->totalvfs);    // initial VFs
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_CAP + 0x0e, 2, pf->totalvfs);
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_NUMVFS, 2, 0, 0xffff);
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_CAP + 0x1a, 2, vf_id);
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_CAP + 0x1c, 4, 0x1);    // 4 KiB pages
    pciehcfg_set(cfg, PCIEHCFG_SRIOV_CAP + 0x20, 4, 0x1, 0xffff);
    for (const pciehbar_t &bar : vf0->bars) {
        if (bar.type == PCIEHBAR_MEM64) {
            bar64_regs(cfg, uint16_t(PCIEHCFG_SRIOV_VFBAR0 + 4 * bar.cfgidx), bar.size);
        }
    }
}

pciehdev_t *
function (const pciehdev_fn_res_s &res, uint8_t type)
{
    auto dev = new pciehdev_t{};
    memcpy(dev->name, res.name, sizeof(dev->name));
    dev->port = res.port;
    dev->devtype = type;
    dev->lifb = res.lifb;
    dev->lifc = res.lifc;
    dev->intrb = res.intrb;
    dev->intrc = res.intrc;
    return dev;
}

pciehdev_t *
build (const pciehdevice_resources_s &res, const kind_s &kind)
{
    const pciemgr_params_t &params = *pciehdev_get_params();
    const pciehdev_fn_res_s &pfres = res.pfres, &vfres = res.vfres;
    pciehdev_t *pf = function(pfres, res.type);
    pf->pf = 1;
    pf->totalvfs = pfres.totalvfs;
    add_bars(pf, pfres, pfres.barpa);
    if (pfres.romsz) {
        pf->rom = {PCIEHBAR_MEM64, 0, {}, pow2_at_least(pfres.romsz), {}};
        add_mem(&pf->rom, 0, 0, pfres.romsz, pfres.rompa);
    }
    header(pf, params, kind.pf_id, kind.classcode);
    if (has_vpd(res.type)) {
        vpd_cap(&pf->cfg);
    }

    pciehdev_t **last = &pf->child;
    for (uint32_t i = 0; i < pfres.totalvfs; i++) {
        pciehdev_t *vf = function(vfres, res.type);
        snprintf(vf->name, sizeof(vf->name), "%.24svf%u", pf->name, i);
        vf->port = pfres.port;
        vf->vfidx = uint8_t(i);
        vf->lifb = vfres.lifb + i * vfres.lifc;
        vf->intrb = vfres.intrb + i * vfres.intrc;
        vf->parent = pf;
        add_bars(vf, vfres, vfres.barpa ? vfres.barpa + uint64_t(i) * vfres.barstride : 0);
        header(vf, params, kind.vf_id, kind.classcode);
        if (has_vpd(res.type)) {
            vpd_cap(&vf->cfg);
        }
        *last = vf;
        last = &vf->peer;
    }
    if (pf->child) {
        sriov_cap(pf, pf->child, kind.vf_id);
    }
    return pf;
}

}    // namespace

int
pciehdevice_init (void)
{
    callrecord::record("pciehdevice_init", "", 0);
    g_registered = true;
    return 0;
}

pciehdev_t *
pciehdevice_new (const pciehdevice_resources_s *res)
{
    const kind_s *kind = res ? kind_of(res->type) : nullptr;
    pciehdev_t *dev = nullptr;
    if (g_registered && kind && res->pfres.totalvfs <= k_max_vfs) {
        dev = build(*res, *kind);
    }
    if (callrecord::watched()) {
        callrecord::record("pciehdevice_new", res ? "type=" + std::to_string(res->type) : "null",
                           dev ? 0 : -1);
    }
    return dev;
}
