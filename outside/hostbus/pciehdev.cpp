/*
 * Builds a tree of PCIe functions for each port in process memory and loads it into a device table
 * in a shared, file-backed region. PFs are linked through peer, and a PF's VFs hang from its
 * child. After pciehdev_open, a port goes through pciehdev_initialize, pciehdev_add and
 * pciehdev_finalize; the last assigns bus addresses and copies every function, so later changes to
 * the tree do not reach the table. Events travel separately, through a single registered handler.
 * The tree, the mapping and the handler share one global, which pciehdev_close resets.
 */
#include "hostbus/pciehdev.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "callrecord/callrecord.hpp"
#include "parent_dirs.hpp"
#include "hostbus/pciehw.hpp"
#include "pciehw_entries.hpp"
#include "sdk/card_root.hpp"

namespace {

// State of this process alone; only what shmem points to is shared with others.
struct tree_s {
    std::array<pciehdev_t *, PCIEHDEV_NPORTS> roots = {};
    // Once set, pciehdev_add refuses the port until pciehdev_initialize clears it.
    std::array<bool, PCIEHDEV_NPORTS> finalized = {};
    pciemgr_params_t params = {};
    pciehw_shmem_t *shmem = nullptr;
    pciehdev_evhandler_t handler = nullptr;
};

// The order fixes the format numbers: position plus one, with 0 kept for unknown.
constexpr const char *k_vpd_formats[] = {"talvenor", "ruzek", "vallo"};

tree_s g_tree;

// PFs sit on bus 1 one device each; PF i's VFs follow each other from
// routing id 0x200 + 64 i, which its SR-IOV capability tells the host.
constexpr uint32_t k_max_pfs = 32;
constexpr uint32_t k_max_vfs = 64;

uint16_t
pf_bdf (uint32_t i)
{
    // PF 0 is 0x100, PF 1 is 0x108 and PF 31, the last, is 0x1f8.
    return uint16_t(1 << 8 | i << 3);
}

uint16_t
first_vf_rid (uint32_t i)
{
    return uint16_t(0x200 + i * k_max_vfs);
}

std::string
region_path (void)
{
    return sdk::card_path("/tlvr/run/pciemgr_data");
}

// Maps the region, made anew (zeroed) when fresh, else as it is.
pciehw_shmem_t *
map_region (bool fresh)
{
    const std::string path = region_path();
    // Only a fresh region creates directories; attaching expects the file to exist.
    if (path.empty() || (fresh && !hostbus_make_parent_dirs(path))) {
        return nullptr;
    }
    // O_TRUNC followed by ftruncate leaves a file that reads as zeros. O_NOFOLLOW makes the open
    // fail when the last component is a symbolic link.
    int fd = fresh ? open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600)
                   : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    // Attaching insists on the exact size, because touching mapped pages past the end of a shorter
    // file raises SIGBUS.
    const bool sized = fresh ? ftruncate(fd, PCIEHW_SHMEM_SIZE) == 0
                             : fstat(fd, &st) == 0 && size_t(st.st_size) == PCIEHW_SHMEM_SIZE;
    void *p = sized ? mmap(nullptr, PCIEHW_SHMEM_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    // The mapping outlives the descriptor, so it is closed whether or not mmap succeeded.
    close(fd);
    if (p == MAP_FAILED) {
        return nullptr;
    }
    auto shmem = static_cast<pciehw_shmem_t *>(p);
    if (!fresh && shmem->magic != PCIEHW_MAGIC) {
        munmap(p, PCIEHW_SHMEM_SIZE);
        return nullptr;
    }
    return shmem;
}

// Frees dev, its later peers and all their children, so the devices must come from new. Peers are
// walked in a loop and only children recurse, which keeps the stack shallow for long lists; next
// is read before the delete.
void
free_tree (pciehdev_t *dev)
{
    while (dev) {
        pciehdev_t *next = dev->peer;
        free_tree(dev->child);
        delete dev;
        dev = next;
    }
}

bool
port_ok (int port)
{
    return port >= 0 && port < PCIEHDEV_NPORTS;
}

pciehdev_t *
find_in (pciehdev_t *dev, const char *name)
{
    // Depth first: a PF, then its VFs, then the next PF. The bounded compare also handles a name
    // that fills its array without a terminator.
    for (; dev; dev = dev->peer) {
        if (strncmp(dev->name, name, PCIEHDEV_NAME_LEN) == 0) {
            return dev;
        }
        if (pciehdev_t *vf = find_in(dev->child, name)) {
            return vf;
        }
    }
    return nullptr;
}

// Copies a numbered function into the next slot of the device table; it
// joins the table only with its configuration entry.
int
load_function (pciehw_shmem_t *shmem, const pciehdev_t *dev, int parent)
{
    if (shmem->ndevs >= PCIEHW_NDEVS) {
        return -1;
    }
    const int index = int(shmem->ndevs);
    pciehwdev_t *hw = &shmem->devs[index];
    memset(hw, 0, sizeof(*hw));
    memcpy(hw->name, dev->name, sizeof(hw->name));
    hw->port = dev->port;
    hw->pf = dev->pf;
    hw->vfidx = dev->vfidx;
    hw->devtype = dev->devtype;
    hw->bdf = dev->bdf;
    memcpy(&hw->vendorid, dev->cfg.cur + 0, 2);
    memcpy(&hw->deviceid, dev->cfg.cur + 2, 2);
    hw->lifb = dev->lifb;
    hw->lifc = dev->lifc;
    hw->intrb = dev->intrb;
    hw->intrc = dev->intrc;
    // Port, bdf and parent must be set before pciehw_cfg_entry_add, which builds the match key
    // from the first two and uses parent to decide whether the entry is live.
    hw->parent = parent;
    memcpy(hw->bars, dev->bars, sizeof(hw->bars));
    hw->rom = dev->rom;
    hw->cfg = dev->cfg;
    // -1 means no match entry; a zero left by the memset would name entry 0. BAR entries are made
    // later, when a configuration write turns decoding on.
    for (int16_t &e : hw->barpmt) {
        e = -1;
    }
    hw->cfgpmt = int16_t(pciehw_cfg_entry_add(shmem, index));
    // The match table is full. The slot is wiped and ndevs left alone, so the next load reuses it.
    if (hw->cfgpmt < 0) {
        memset(hw, 0, sizeof(*hw));
        return -1;
    }
    shmem->ndevs++;
    pciehw_tables_changed(shmem);
    return index;
}

int
load_port (pciehw_shmem_t *shmem, int port)
{
    uint32_t pfi = 0;
    for (pciehdev_t *pf = g_tree.roots[port]; pf; pf = pf->peer, pfi++) {
        // PF 32 would shift to 0x100 and collide with PF 0.
        if (pfi >= k_max_pfs) {
            return -1;
        }
        // The numbering assumes secondary bus 1, so a port with bus 3 moves up by 0x200: PF 0
        // becomes 0x300.
        pf->bdf = uint16_t(pf_bdf(pfi) + ((shmem->secbus[port] - 1) << 8));
        // This must precede load_function, which copies cfg. The offset is relative to the PF, so
        // it holds on any bus: 0x200 - 0x100 = 0x100 for PF 0, 0x240 - 0x108 = 0x138 for PF 1.
        if (pf->totalvfs) {
            pciehcfg_set(&pf->cfg, PCIEHCFG_SRIOV_VFOFFSET, 2, first_vf_rid(pfi) - pf_bdf(pfi));
            pciehcfg_set(&pf->cfg, PCIEHCFG_SRIOV_VFSTRIDE, 2, 1);
        }
        const int pf_index = load_function(shmem, pf, -1);
        if (pf_index < 0) {
            return -1;
        }
        uint32_t vfi = 0;
        for (pciehdev_t *vf = pf->child; vf; vf = vf->peer, vfi++) {
            // A 65th VF of PF 0 would get 0x240, the id of PF 1's first VF.
            if (vfi >= k_max_vfs) {
                return -1;
            }
            vf->bdf = uint16_t(pf->bdf + (first_vf_rid(pfi) - pf_bdf(pfi)) + vfi);
            if (load_function(shmem, vf, pf_index) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

// Loads the port's tree whole or, when the device table or the match
// table runs out or the port has more functions than it numbers, not at
// all.
int
finalize_port (int port)
{
    pciehw_shmem_t *shmem = g_tree.shmem;
    if (shmem == nullptr || g_tree.finalized[port]) {
        return -1;
    }
    // Functions are appended, so everything from this index on belongs to the failed load. With 10
    // loaded before, indexes 10 and up are removed and other ports keep theirs.
    const uint32_t first = shmem->ndevs;
    if (load_port(shmem, port) < 0) {
        pciehw_functions_remove(shmem, [first](const pciehwdev_t &, uint32_t index) {
            return index >= first;
        });
        return -1;
    }
    g_tree.finalized[port] = true;
    return 0;
}

// A new region's first generation: a region made anew in place of another
// must not meet what a process decoded from the old one at the same count.
uint64_t
random_gen (void)
{
    std::random_device source;
    return uint64_t(source()) << 32 | source();
}

std::string
port_arg (int port)
{
    return "port=" + std::to_string(port);
}

}    // namespace

// With params it creates the region and replaces any earlier content; with null it attaches to an
// existing one and takes the params stored there.
int
pciehdev_open (const pciemgr_params_t *params)
{
    return callrecord::serve("pciehdev_open", params ? "params" : "attach", [&] {
        if (g_tree.shmem) {
            return -1;    // open already
        }
        g_tree.shmem = map_region(params != nullptr);
        if (g_tree.shmem == nullptr) {
            return -1;
        }
        if (params) {
            g_tree.params = *params;
            g_tree.shmem->params = *params;
            g_tree.shmem->tables_gen = random_gen();
            g_tree.shmem->magic = PCIEHW_MAGIC;
            memset(g_tree.shmem->secbus, 1, sizeof(g_tree.shmem->secbus));
            pciehw_vpd_update();    // texts too long leave the VPD empty
        } else {
            g_tree.params = g_tree.shmem->params;
        }
        return 0;
    });
}

// Device pointers handed out earlier become invalid. The region's file and the functions loaded in
// it stay, so a later attach finds them.
void
pciehdev_close (void)
{
    callrecord::record("pciehdev_close", "", 0);
    for (int port = 0; port < PCIEHDEV_NPORTS; port++) {
        free_tree(g_tree.roots[port]);
    }
    if (g_tree.shmem) {
        munmap(g_tree.shmem, PCIEHW_SHMEM_SIZE);
    }
    g_tree = tree_s{};
}

// This process's own copy, never null; changing it does not alter the shared params that
// pciehw_get_params returns.
pciemgr_params_t *
pciehdev_get_params (void)
{
    return &g_tree.params;
}

pciehw_shmem_t *
pciehw_get_shmem (void)
{
    return g_tree.shmem;
}

pciemgr_params_t *
pciehw_get_params (void)
{
    return g_tree.shmem ? &g_tree.shmem->params : nullptr;
}

// On success the tree owns dev and will delete it; on failure the caller keeps it. A name may
// occur once per port, VFs included, but may recur on another port.
int
pciehdev_add (pciehdev_t *dev)
{
    const std::string args = dev ? std::string(dev->name, strnlen(dev->name, PCIEHDEV_NAME_LEN)) +
                                       " " + port_arg(dev->port)
                                 : "null";
    return callrecord::serve("pciehdev_add", args, [&] {
        if (dev == nullptr || !port_ok(dev->port) || g_tree.finalized[dev->port] ||
            find_in(g_tree.roots[dev->port], dev->name)) {
            return -1;
        }
        // Appending keeps the order of the calls, and that order decides each PF's number and bus
        // address.
        pciehdev_t **last = &g_tree.roots[dev->port];
        while (*last) {
            last = &(*last)->peer;
        }
        *last = dev;
        return 0;
    });
}

int
pciehdev_initialize (int port)
{
    return callrecord::serve("pciehdev_initialize", port_arg(port), [&] {
        if (!port_ok(port)) {
            return -1;
        }
        // Pointers to this port's devices are dead from here on.
        free_tree(g_tree.roots[port]);
        g_tree.roots[port] = nullptr;
        g_tree.finalized[port] = false;
        // What an earlier finalize loaded for the port leaves the host's
        // view too, so that the next finalize loads the port afresh.
        if (g_tree.shmem) {
            pciehw_functions_remove(g_tree.shmem, [port](const pciehwdev_t &hw, uint32_t) {
                return hw.port == port;
            });
        }
        return 0;
    });
}

int
pciehdev_finalize (int port)
{
    return callrecord::serve("pciehdev_finalize", port_arg(port),
                             [&] { return port_ok(port) ? finalize_port(port) : -1; });
}

int
pciehdev_register_event_handler (pciehdev_evhandler_t handler)
{
    callrecord::record("pciehdev_register_event_handler", handler ? "handler" : "null", 0);
    // There is one slot: a new handler replaces the old one, and null turns delivery off.
    g_tree.handler = handler;
    return 0;
}

void
pciehdev_raise_event (const pciehdev_eventdata_s *evd)
{
    // The handler runs synchronously in the caller; without one the event is dropped.
    if (g_tree.handler) {
        g_tree.handler(evd);
    }
}

int
pciehdev_event (const pciehdev_kevent_s *record)
{
    const std::string args = record ? "type=" + std::to_string(record->evd.evtype) + " " +
                                          port_arg(record->evd.port)
                                    : "null";
    return callrecord::serve("pciehdev_event", args, [&] {
        // The record is checked before its event is passed on. A valid one returns 0 even if no
        // handler is registered.
        if (record == nullptr || record->evd.evtype > PCIEHDEV_EV_MGMTCHG ||
            !port_ok(record->evd.port)) {
            return -1;
        }
        pciehdev_raise_event(&record->evd);
        return 0;
    });
}

int
pciemgr_restart (void)
{
    return callrecord::serve("pciemgr_restart", "", [] { return 0; });
}

int
pciemgr_upgrade_complete (void)
{
    return callrecord::serve("pciemgr_upgrade_complete", "", [] { return 0; });
}

// Null or an unknown name gives 0; the match is exact and case-sensitive, and the second name
// gives 2.
uint32_t
pciemgr_vpd_format_from_str (const char *text)
{
    for (uint32_t i = 0; text && i < std::size(k_vpd_formats); i++) {
        if (strcmp(text, k_vpd_formats[i]) == 0) {
            return i + 1;
        }
    }
    return 0;
}

pciehdev_t *
pciehdev_get_root (int port)
{
    return port_ok(port) ? g_tree.roots[port] : nullptr;
}

pciehdev_t *
pciehdev_get_parent (pciehdev_t *dev)
{
    return dev ? dev->parent : nullptr;
}

pciehdev_t *
pciehdev_get_peer (pciehdev_t *dev)
{
    return dev ? dev->peer : nullptr;
}

pciehdev_t *
pciehdev_get_child (pciehdev_t *dev)
{
    return dev ? dev->child : nullptr;
}

// Ports are searched in ascending order, so a name used on two ports yields the device on the
// lower one.
pciehdev_t *
pciehdev_get_by_name (const char *name)
{
    for (int port = 0; name && port < PCIEHDEV_NPORTS; port++) {
        if (pciehdev_t *dev = find_in(g_tree.roots[port], name)) {
            return dev;
        }
    }
    return nullptr;
}

const char *
pciehdev_get_name (pciehdev_t *dev)
{
    return dev ? dev->name : nullptr;
}

int
pciehdev_get_port (pciehdev_t *dev)
{
    return dev ? dev->port : -1;
}

// The address is assigned by pciehdev_finalize; 0 is also the answer for null.
uint16_t
pciehdev_get_bdf (pciehdev_t *dev)
{
    return dev ? dev->bdf : 0;
}

// This is the tree's copy. Registers set here before finalize are loaded with the function;
// afterwards the host is served from the table's copy.
pciehcfg_t *
pciehdev_get_cfg (pciehdev_t *dev)
{
    return dev ? &dev->cfg : nullptr;
}
