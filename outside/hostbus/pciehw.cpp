#include "hostbus/pciehw.hpp"

#include <cstring>

#include "callrecord/callrecord.hpp"
#include "irq/intr_block.hpp"
#include "pciehw_entries.hpp"
#include "pciehw_vpd_cap.hpp"

namespace {

constexpr uint64_t k_head_mask = 1 | 7ull << 3 | 7ull << 6;    // valid, type, port
constexpr uint64_t k_addrdw_bits = (1ull << 50) - 1;

int
entry_alloc (pciehw_shmem_t *shmem)
{
    for (uint32_t i = 0; i < PMT_COUNT; i++) {
        pmt_kv_t kv;
        pmt_entry_dec(&shmem->pmt[i], &kv);
        if (kv.m == 0) {
            return int(i);
        }
    }
    return -1;
}

void
entry_clear (pciehw_shmem_t *shmem, int16_t *pmti)
{
    if (*pmti >= 0) {
        memset(&shmem->pmt[*pmti], 0, sizeof(pmt_t));
        *pmti = -1;
        pciehw_tables_changed(shmem);
    }
}

uint32_t
cfg_u32 (const pciehcfg_t &cfg, uint16_t offset)
{
    uint32_t v = 0;
    memcpy(&v, cfg.cur + offset, sizeof(v));
    return v;
}

// A function's BAR register (a VF's in its PF's SR-IOV capability) and
// whether memory decoding is on for it.
struct bar_view_s {
    const pciehcfg_t *cfg;
    uint16_t bar0;
    bool decoding;
    uint64_t vf_step;    // VF i's BAR lies i BAR sizes above the first VF's
};

bar_view_s
bar_view (pciehw_shmem_t *shmem, const pciehwdev_t *hw)
{
    if (hw->parent < 0) {
        return {&hw->cfg, PCIEHCFG_BAR0, (cfg_u32(hw->cfg, PCIEHCFG_COMMAND) & PCIEHCFG_CMD_MEM) != 0,
                0};
    }
    const pciehcfg_t &pf = shmem->devs[hw->parent].cfg;
    const uint32_t ctrl = cfg_u32(pf, PCIEHCFG_SRIOV_CTRL) & 0xffff;
    const uint32_t numvfs = cfg_u32(pf, PCIEHCFG_SRIOV_NUMVFS) & 0xffff;
    return {&pf, PCIEHCFG_SRIOV_VFBAR0, (ctrl & 0x9) == 0x9 && hw->vfidx < numvfs, hw->vfidx};
}

bool
vf_enabled (pciehw_shmem_t *shmem, const pciehwdev_t *hw)
{
    const pciehcfg_t &pf = shmem->devs[hw->parent].cfg;
    return (cfg_u32(pf, PCIEHCFG_SRIOV_CTRL) & 1) &&
           hw->vfidx < (cfg_u32(pf, PCIEHCFG_SRIOV_NUMVFS) & 0xffff);
}

// The configuration entry matches only while the function exists for the
// host: always for a PF, for a VF while its PF has it enabled.
void
cfg_entry_refresh (pciehw_shmem_t *shmem, pciehwdev_t *hw)
{
    pmt_t *e = &shmem->pmt[hw->cfgpmt];
    pmt_kv_t kv;
    pmt_entry_dec(e, &kv);
    const bool live = hw->parent < 0 || vf_enabled(shmem, hw);
    kv.v = live ? kv.v | 1 : kv.v & ~1ull;
    pmt_entry_enc(e, &kv);
    pciehw_tables_changed(shmem);
}

// Matches the host addresses of each decoding BAR that has one.
void
bar_entries_refresh (pciehw_shmem_t *shmem, int index)
{
    pciehwdev_t *hw = &shmem->devs[index];
    const bar_view_s view = bar_view(shmem, hw);
    for (int b = 0; b < PCIEHDEV_NBARS; b++) {
        entry_clear(shmem, &hw->barpmt[b]);
        const pciehbar_t &bar = hw->bars[b];
        if (bar.type == PCIEHBAR_NONE || !view.decoding) {
            continue;
        }
        const uint16_t reg = uint16_t(view.bar0 + 4 * bar.cfgidx);
        const uint64_t base = (uint64_t(cfg_u32(*view.cfg, reg + 4)) << 32 |
                               (cfg_u32(*view.cfg, reg) & ~0xfu)) + view.vf_step * bar.size;
        if (base == 0) {
            continue;
        }
        const int pmti = entry_alloc(shmem);
        if (pmti < 0) {
            continue;    // the table is full: the BAR stays unreachable
        }
        pmt_t *e = &shmem->pmt[pmti];
        const pmt_kv_t kv = {pmt_bar_key(hw->port, base, false) & ~(1ull << 9),
                             k_head_mask | ((~((bar.size >> 2) - 1) & k_addrdw_bits) << 10)};
        pmt_entry_enc(e, &kv);
        memset(e->result, 0, sizeof(e->result));
        pmt_bits_set(e->result, 0, 1, 1);
        pmt_bits_set(e->result, 1, 3, PMT_TYPE_MEM);
        pmt_bits_set(e->result, PCIEHW_PRTB_LO, PCIEHW_PRT_WIDTH, uint64_t(index));
        pmt_bits_set(e->result, PCIEHW_PRTC_LO, PCIEHW_PRT_WIDTH, uint64_t(b));
        pmt_bits_set(e->result, 69, 16, hw->bdf);
        hw->barpmt[b] = int16_t(pmti);
    }
    pciehw_tables_changed(shmem);
}

// The function whose configuration entry answers the access, or null.
pciehwdev_t *
cfg_target (pciehw_shmem_t *shmem, int port, uint16_t bdf, bool write, uint16_t offset,
            int *index)
{
    const int pmti = pmt_lookup(pmt_cfg_key(port, bdf, write, offset));
    if (pmti < 0 || pmt_bits_get(shmem->pmt[pmti].result, 1, 3) != PMT_TYPE_CFG) {
        return nullptr;
    }
    for (uint32_t i = 0; i < shmem->ndevs; i++) {
        if (shmem->devs[i].cfgpmt == pmti) {
            *index = int(i);
            return &shmem->devs[i];
        }
    }
    return nullptr;
}

// The function whose configuration entry answers the access on a port of
// the card (the key holds only the low bits of the port), or null.
pciehwdev_t *
cfg_access_target (int port, uint16_t bdf, bool write, uint16_t offset, int *index)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    const bool port_ok = port >= 0 && port < PCIEHDEV_NPORTS;
    return shmem && port_ok ? cfg_target(shmem, port, bdf, write, offset, index) : nullptr;
}

// Counts an access of the port as answered or as unsupported.
int
tally (int port, int rc, uint64_t pciehw_port_stats_t::*answered,
       uint64_t pciehw_port_stats_t::*unsupported)
{
    if (pciehw_port_stats_t *st = pciehw_stats_get(port)) {
        (st->*(rc == 0 ? answered : unsupported))++;
    }
    return rc;
}

std::string
access_args (int port, uint16_t bdf, uint16_t offset, uint8_t size)
{
    return "port=" + std::to_string(port) + " bdf=" + std::to_string(bdf) +
           " offset=" + std::to_string(offset) + " size=" + std::to_string(size);
}

}    // namespace

int
pciehw_cfg_entry_add (pciehw_shmem_t *shmem, int index)
{
    pciehwdev_t *hw = &shmem->devs[index];
    const int pmti = entry_alloc(shmem);
    if (pmti < 0) {
        return -1;
    }
    pmt_t *e = &shmem->pmt[pmti];
    const pmt_kv_t kv = {pmt_cfg_key(hw->port, hw->bdf, false, 0),
                         k_head_mask | 0xffffull << 10};
    pmt_entry_enc(e, &kv);
    memset(e->result, 0, sizeof(e->result));
    pmt_bits_set(e->result, 0, 1, 1);
    pmt_bits_set(e->result, 1, 3, PMT_TYPE_CFG);
    const uint64_t pbdf = uint64_t(hw->port) | uint64_t(hw->bdf >> 8) << 3 |
                          uint64_t((hw->bdf >> 3) & 0x1f) << 11 | uint64_t(hw->bdf & 7) << 16;
    pmt_bits_set(e->result, 17, 19, pbdf);    // pstart, bstart, dstart, fstart
    pmt_bits_set(e->result, 36, 19, pbdf);    // and the same limits
    hw->cfgpmt = int16_t(pmti);
    cfg_entry_refresh(shmem, hw);
    return pmti;
}

void
pciehw_functions_remove (pciehw_shmem_t *shmem,
                         const std::function<bool(const pciehwdev_t &hw, uint32_t index)> &gone)
{
    // A VF follows its PF in the table, so a PF's new index is known
    // before its VFs are reached.
    int32_t moved_to[PCIEHW_NDEVS];
    uint32_t kept = 0;
    for (uint32_t i = 0; i < shmem->ndevs; i++) {
        pciehwdev_t &hw = shmem->devs[i];
        if (gone(hw, i) || (hw.parent >= 0 && moved_to[hw.parent] < 0)) {
            entry_clear(shmem, &hw.cfgpmt);
            for (int16_t &pmti : hw.barpmt) {
                entry_clear(shmem, &pmti);
            }
            moved_to[i] = -1;
            continue;
        }
        moved_to[i] = int32_t(kept);
        if (hw.parent >= 0) {
            hw.parent = moved_to[hw.parent];
        }
        for (int16_t pmti : hw.barpmt) {
            if (pmti >= 0) {
                pmt_bits_set(shmem->pmt[pmti].result, PCIEHW_PRTB_LO, PCIEHW_PRT_WIDTH, kept);
            }
        }
        if (kept != i) {
            shmem->devs[kept] = hw;
        }
        kept++;
    }
    memset(&shmem->devs[kept], 0, (shmem->ndevs - kept) * sizeof(pciehwdev_t));
    shmem->ndevs = kept;
    pciehw_tables_changed(shmem);
}

int
pciehw_cfgrd (int port, uint16_t bdf, uint16_t offset, uint8_t size, uint32_t *val)
{
    const auto args = [&] { return access_args(port, bdf, offset, size); };
    return callrecord::serve("pciehw_cfgrd", args, [&] {
        int index = 0;
        pciehwdev_t *hw = cfg_access_target(port, bdf, false, offset, &index);
        const int rc = hw ? pciehcfg_read(&hw->cfg, offset, size, val) : -1;
        return tally(port, rc, &pciehw_port_stats_t::cfgrd, &pciehw_port_stats_t::cfg_ur);
    });
}

namespace {

// The VFs a PF has enabled for the host (0 without SR-IOV).
uint16_t
vfs_enabled (const pciehwdev_t *hw)
{
    if (hw->parent >= 0 || (cfg_u32(hw->cfg, PCIEHCFG_SRIOV_CTRL) & 1) == 0) {
        return 0;
    }
    return uint16_t(cfg_u32(hw->cfg, PCIEHCFG_SRIOV_NUMVFS));
}

bool
decoding (const pciehwdev_t *hw)
{
    return cfg_u32(hw->cfg, PCIEHCFG_COMMAND) & PCIEHCFG_CMD_MEM;
}

void
raise_for (const pciehwdev_t *hw, pciehdev_event_e type, pciehdev_eventdata_s evd)
{
    evd.evtype = type;
    evd.port = hw->port;
    pciehdev_raise_event(&evd);
}

// A function level reset: the function's configuration space takes its
// reset values (a PF's VFs, which go with its SR-IOV control, take theirs
// too), and its owner is told which LIFs to reset.
bool
flr_requested (pciehwdev_t *hw, uint16_t offset, uint8_t size)
{
    const bool touched = offset <= PCIEHCFG_DEVCTL + 1 && offset + size > PCIEHCFG_DEVCTL + 1;
    return touched && (cfg_u32(hw->cfg, PCIEHCFG_DEVCTL) & PCIEHCFG_DEVCTL_FLR);
}

void
flr (pciehw_shmem_t *shmem, int index)
{
    pciehwdev_t *hw = &shmem->devs[index];
    for (uint32_t i = 0; i < shmem->ndevs; i++) {
        pciehwdev_t &fn = shmem->devs[i];
        if (int(i) == index || fn.parent == index) {
            memcpy(fn.cfg.cur, fn.cfg.rst, sizeof(fn.cfg.cur));
        }
    }
    shmem->stats[hw->port].flr++;
    pciehdev_eventdata_s evd = {};
    evd.size = PCIEHDEV_RSTTYPE_FLR;
    evd.lifb = hw->lifb;
    evd.lifc = hw->lifc;
    raise_for(hw, PCIEHDEV_EV_RESET, evd);
}

}    // namespace

int
pciehw_cfgwr (int port, uint16_t bdf, uint16_t offset, uint8_t size, uint32_t val)
{
    const auto args = [&] { return access_args(port, bdf, offset, size); };
    return callrecord::serve("pciehw_cfgwr", args, [&] {
        pciehw_shmem_t *shmem = pciehw_get_shmem();
        int index = 0;
        pciehwdev_t *hw = cfg_access_target(port, bdf, true, offset, &index);
        const uint16_t vfs_before = hw ? vfs_enabled(hw) : 0;
        const bool decoding_before = hw && decoding(hw);
        if (hw != nullptr && pciehw_vpd_cfgwr(&hw->cfg, offset, size, val)) {
            return tally(port, 0, &pciehw_port_stats_t::cfgwr, &pciehw_port_stats_t::cfg_ur);
        }
        if (hw == nullptr || pciehcfg_write(&hw->cfg, offset, size, val) != 0) {
            return tally(port, -1, &pciehw_port_stats_t::cfgwr, &pciehw_port_stats_t::cfg_ur);
        }
        tally(port, 0, &pciehw_port_stats_t::cfgwr, &pciehw_port_stats_t::cfg_ur);
        if (flr_requested(hw, offset, size)) {
            flr(shmem, index);
        }
        // Decoding and MSI-X may have changed: the function's, and its VFs'.
        bar_entries_refresh(shmem, index);
        pciehw_msix_sync(hw);
        for (uint32_t i = 0; i < shmem->ndevs; i++) {
            if (shmem->devs[i].parent == index) {
                cfg_entry_refresh(shmem, &shmem->devs[i]);
                bar_entries_refresh(shmem, int(i));
                pciehw_msix_sync(&shmem->devs[i]);
            }
        }
        if (hw->devtype == PCIEHDEVICE_MGMTETH && !decoding_before && decoding(hw)) {
            raise_for(hw, PCIEHDEV_EV_MGMTCHG, {});    // the server can reach the card now
        }
        if (const uint16_t vfs = vfs_enabled(hw); vfs != vfs_before) {
            shmem->stats[port].sriov_numvfs++;
            pciehdev_eventdata_s evd = {};
            evd.lif = hw->lifb;
            evd.numvfs = vfs;
            raise_for(hw, PCIEHDEV_EV_SRIOV_NUMVFS, evd);
        }
        return 0;
    });
}

namespace {

// The card address behind offset `rel` of a region, or false.
bool
region_cardpa (const pciehbar_region_t &r, uint64_t rel, uint64_t *cardpa)
{
    if (r.kind == PCIEHBAR_REGION_MEM) {
        *cardpa = r.cardpa + rel;
        return true;
    }
    if (r.kind == PCIEHBAR_REGION_INTR) {
        // The second half of each block has no register behind it.
        const uint64_t in_block = rel % INTR_CTRL_STRIDE;
        *cardpa = in_block < INTR_CTRL_WORDS_SIZE
                      ? r.cardpa + rel / INTR_CTRL_STRIDE * INTR_CTRL_WORDS_SIZE + in_block
                      : 0;
        return true;
    }
    const uint64_t page = rel / PCIEHBAR_DB_PAGE, in_page = rel % PCIEHBAR_DB_PAGE;
    if (r.kind != PCIEHBAR_REGION_DB || in_page >= 16 << 6) {
        return false;    // past the sixteen update codes
    }
    *cardpa = r.cardpa + page * r.lif_step + (in_page >> 6) * r.upd_step + (in_page & 0x3f);
    return true;
}

}    // namespace

bool
pciehw_bar_resolve (pciehw_shmem_t *shmem, int port, uint64_t addr, pciehw_bar_hit_s *hit)
{
    const bool port_ok = port >= 0 && port < PCIEHDEV_NPORTS;
    const int pmti = shmem && port_ok ? pmt_lookup(pmt_bar_key(port, addr, false)) : -1;
    if (pmti < 0 || pmt_bits_get(shmem->pmt[pmti].result, 1, 3) != PMT_TYPE_MEM) {
        return false;
    }
    // The entry's result may have been edited by hand: it answers only
    // when it names a loaded function and one of that function's BARs.
    const pmt_t &e = shmem->pmt[pmti];
    const uint64_t index = pmt_bits_get(e.result, PCIEHW_PRTB_LO, PCIEHW_PRT_WIDTH);
    const uint64_t b = pmt_bits_get(e.result, PCIEHW_PRTC_LO, PCIEHW_PRT_WIDTH);
    if (index >= shmem->ndevs || b >= PCIEHDEV_NBARS ||
        shmem->devs[index].bars[b].type == PCIEHBAR_NONE) {
        return false;
    }
    hit->hw = &shmem->devs[index];
    hit->bar = int(b);
    const pciehbar_t &bar = hit->hw->bars[b];
    hit->offset = addr & (bar.size - 1);
    hit->baraddr = addr - hit->offset;
    for (const pciehbar_region_t &r : bar.regions) {
        if (r.kind && hit->offset >= r.offset && hit->offset - r.offset < r.size &&
            region_cardpa(r, hit->offset - r.offset, &hit->cardpa)) {
            hit->region = &r;
            return true;
        }
    }
    return false;    // nothing behind that part of the BAR
}

int
pciehw_bar_xlate (int port, uint64_t addr, uint64_t *cardpa)
{
    pciehw_bar_hit_s hit;
    if (!pciehw_bar_resolve(pciehw_get_shmem(), port, addr, &hit)) {
        return -1;
    }
    *cardpa = hit.cardpa;
    return 0;
}

pciehwdev_t *
pciehwdev_get_by_id (int port, uint16_t vendorid, uint16_t deviceid)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    for (uint32_t i = 0; shmem && i < shmem->ndevs; i++) {
        pciehwdev_t *hw = &shmem->devs[i];
        if (hw->port == port && hw->vendorid == vendorid && hw->deviceid == deviceid) {
            return hw;
        }
    }
    return nullptr;
}

pciehwdev_t *
pciehwdev_get_by_name (const char *name)
{
    pciehw_shmem_t *shmem = pciehw_get_shmem();
    for (uint32_t i = 0; shmem && name && i < shmem->ndevs; i++) {
        if (strncmp(shmem->devs[i].name, name, PCIEHDEV_NAME_LEN) == 0) {
            return &shmem->devs[i];
        }
    }
    return nullptr;
}

uint16_t
pciehwdev_get_hostbdf (const pciehwdev_t *dev)
{
    return dev ? dev->bdf : 0;
}
