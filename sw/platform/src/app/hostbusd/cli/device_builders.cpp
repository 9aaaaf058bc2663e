// The device builders of "add". Each kind's table row gives its type, its
// options and its settings; the options shared by several kinds are
// handled once.
#include "device_builders.hpp"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "odds/text.hpp"

namespace {

constexpr uint32_t BAR_SIZE = 4096;
constexpr uint32_t INTR_COUNT_DEFAULT = 4;
constexpr uint64_t MAC_BASE = 0x001122334455;
constexpr uint64_t ETH_QTYPE_PARAMS = 0x0018171b1b1b1b1b;
constexpr uint32_t NVME_DEVPARAM = 64;
constexpr uint8_t VFRES_FLAG_VFS = 0x02;

// Byte offsets within a function's block of the record.
constexpr size_t NVME_VID = 34, NVME_DID = 36, NVME_FID = 38, NVME_CAP = 40;
constexpr size_t NVME_SID = 44, NVME_EID = 46;
constexpr size_t DEBUG_VID = 128, DEBUG_DID = 130, DEBUG_CLASS = 132;
// The debug device's BAR list: 24-byte entries {size u64, value u64,
// flag u32} from offset 136 to the end of the block.
constexpr size_t DEBUG_BARS = 136, DEBUG_BAR_LEN = 24;
constexpr size_t DEBUG_BAR_SIZE = 0, DEBUG_BAR_VALUE = 8, DEBUG_BAR_FLAG = 16;
constexpr size_t DEBUG_NBARS = (sizeof(pciehdev_fn_res_s) - DEBUG_BARS) / DEBUG_BAR_LEN;

// What a kind gets besides the options every kind takes.
enum setting_e : unsigned {
    INTR_FLAG = 1u << 0,      // interrupt bit 0 set
    BAR = 1u << 1,            // a BAR from the allocator
    ETH = 1u << 2,            // MAC address and queue-type parameters
    MGMT_KEY = 1u << 3,       // the management key
    ACCEL_FLAG = 1u << 4,     // bit 0 of the device flags
    NVME = 1u << 5,           // device parameter 64
    NO_BAR_LIST = 1u << 6,    // -b, -B and -f are read but refused
};

enum counter_e { COUNTER_OWN, COUNTER_ETH };

}    // namespace

struct device_kind_s {
    const char *name;
    uint8_t type;
    const char *optstring;
    unsigned settings;
    counter_e counter;
    bool quiet_failure;    // prints nothing when the device cannot be made
    int own_count;
};

namespace {

device_kind_s g_kinds[] = {
    {"accel", PCIEHDEVICE_ACCEL, "c:C:i:I:l:L:N:p:r:R:", INTR_FLAG | ACCEL_FLAG | BAR, COUNTER_OWN,
     false, 0},
    {"debug", PCIEHDEVICE_DEBUG, "b:B:fI:i:l:L:N:p:r:R:V:D:C:", INTR_FLAG, COUNTER_OWN, false, 0},
    {"eth", PCIEHDEVICE_ETH, "c:C:I:i:l:L:N:p:P:r:R:v:", INTR_FLAG | BAR | ETH, COUNTER_ETH, true,
     0},
    {"mgmteth", PCIEHDEVICE_MGMTETH, "c:C:I:i:l:L:N:p:P:r:R:v:", INTR_FLAG | BAR | ETH | MGMT_KEY,
     COUNTER_ETH, true, 0},
    {"nvme", PCIEHDEVICE_NVME, "V:D:C:F:S:E:i:I:l:L:N:p:r:R:v:", BAR | NVME, COUNTER_OWN, false, 0},
    {"pciestress", PCIEHDEVICE_PCIESTRESS, "b:B:fI:i:l:L:N:p:r:R:", INTR_FLAG | NO_BAR_LIST,
     COUNTER_OWN, false, 0},
    {"rcdev", PCIEHDEVICE_RCDEV, "b:B:fI:i:l:L:N:p:r:R:", NO_BAR_LIST, COUNTER_OWN, false, 0},
    {"virtio", PCIEHDEVICE_VIRTIO, "i:I:l:L:N:p:r:R:D:", BAR, COUNTER_OWN, false, 0},
};

// eth and mgmteth count together.
int g_eth_count;
uint64_t g_bar_next = BAR_ALLOC_BASE;

uint64_t
bar_alloc (uint64_t size)
{
    const uint64_t addr = g_bar_next;
    g_bar_next += (size + BAR_SIZE - 1) / BAR_SIZE * BAR_SIZE;
    return addr;
}

int &
kind_count (device_kind_s *kind)
{
    return kind->counter == COUNTER_ETH ? g_eth_count : kind->own_count;
}

// A field the record's structure does not name, at its offset in a block;
// callers keep within the block. The optimiser takes the block's bytes for
// its first member (the 32-byte name) and warns of writes past it.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
template <typename T>
void
put (pciehdev_fn_res_s *block, size_t offset, T value)
{
    memcpy(reinterpret_cast<uint8_t *>(block) + offset, &value, sizeof(value));
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

uint64_t
number (const char *text)
{
    return strtoull(text, nullptr, 0);
}

int
bad_argument (int opt)
{
    fprintf(stderr, "bad argument: %c\n", opt);
    return -1;
}

void
set_vfs (const device_kind_s *kind, pciehdevice_resources_s *res, uint16_t numvfs)
{
    pciehdev_fn_res_s &pf = res->pfres;
    pciehdev_fn_res_s &vf = res->vfres;
    pf.totalvfs = numvfs;
    if (numvfs == 0) {
        return;
    }
    vf.flags |= VFRES_FLAG_VFS;
    if (pf.lifc) {
        vf.lifc = pf.lifc;
        vf.lifb = pf.lifb + pf.lifc;
    }
    if (pf.intrc) {
        vf.intrc = pf.intrc;
        vf.intrb = pf.intrb + pf.intrc;
        vf.intr_flags = (vf.intr_flags & ~1u) | (pf.intr_flags & 1u);
    }
    vf.barsz = pf.barsz;
    vf.barstride = pf.barsz;
    vf.barpa = bar_alloc(static_cast<uint64_t>(numvfs) * pf.barsz);
    if (kind->settings & ETH) {
        put(&vf, offsetof(pciehdev_fn_res_s, qtype_params), ETH_QTYPE_PARAMS);
    }
    if (kind->settings & NVME) {
        vf.devparam = pf.devparam;
    }
}

int
fill_mgmt_key (pciehdev_fn_res_s *pf)
{
    const char *key = getenv(MGMTETH_KEY_ENV);
    if (key == nullptr) {
        key = MGMTETH_KEY_DEFAULT;
    }
    if (strlen(key) >= sizeof(pf->mgmt_key)) {
        fprintf(stderr, "%s: longer than %zu characters\n", MGMTETH_KEY_ENV,
                sizeof(pf->mgmt_key) - 1);
        return -1;
    }
    strncpy0(reinterpret_cast<char *>(pf->mgmt_key), key, sizeof(pf->mgmt_key));
    return 0;
}

void
fill_defaults (device_kind_s *kind, pciehdevice_resources_s *res)
{
    pciehdev_fn_res_s &pf = res->pfres;
    *res = {};
    res->type = kind->type;
    snprintf(pf.name, sizeof(pf.name), "%s%d", kind->name, kind_count(kind));
    pf.intrc = INTR_COUNT_DEFAULT;
    if (kind->settings & INTR_FLAG) {
        pf.intr_flags |= 1;
    }
    if (kind->settings & ACCEL_FLAG) {
        pf.dev_flags |= 1;
    }
    if (kind->settings & BAR) {
        pf.barpa = bar_alloc(BAR_SIZE);
        pf.barsz = BAR_SIZE;
    }
    if (kind->settings & NVME) {
        pf.devparam = NVME_DEVPARAM;
    }
    if (kind->settings & ETH) {
        pf.mac = MAC_BASE + static_cast<uint64_t>(g_eth_count);
        put(&pf, offsetof(pciehdev_fn_res_s, qtype_params), ETH_QTYPE_PARAMS);
    }
}

// The options that mean the same to every kind that takes them; false
// for one this does not handle.
bool
common_option (int opt, const char *arg, pciehdevice_resources_s *res)
{
    pciehdev_fn_res_s &pf = res->pfres;
    switch (opt) {
    case 'N':
        strncpy0(pf.name, arg, sizeof(pf.name));
        return true;
    case 'p':
        pf.port = static_cast<uint8_t>(number(arg));
        return true;
    case 'L':
        pf.lifb = static_cast<uint32_t>(number(arg));
        if (pf.lifc == 0) {
            pf.lifc = 1;
        }
        return true;
    case 'l':
        pf.lifc = static_cast<uint32_t>(number(arg));
        return true;
    case 'I':
        pf.intrb = static_cast<uint32_t>(number(arg));
        return true;
    case 'i':
        pf.intrc = static_cast<uint32_t>(number(arg));
        return true;
    case 'r':
        pf.romsz = static_cast<uint32_t>(number(arg));
        return true;
    case 'R':
        pf.rompa = number(arg);
        return true;
    default:
        return false;
    }
}

// The debug device's BAR list: -b sizes the current entry, -f flags it and
// -B sets its value and moves to the next. 0, or -1 when refused.
int
debug_bar_option (const device_kind_s *kind, int opt, const char *arg, pciehdev_fn_res_s *pf,
                  size_t *debug_bar)
{
    // The list ends with the block: an entry past it would spill into the
    // VF block and beyond the record.
    if ((kind->settings & NO_BAR_LIST) || *debug_bar >= DEBUG_NBARS) {
        return bad_argument(opt);
    }
    const size_t entry = DEBUG_BARS + *debug_bar * DEBUG_BAR_LEN;
    if (opt == 'f') {
        put(pf, entry + DEBUG_BAR_FLAG, static_cast<uint32_t>(1));
        return 0;
    }
    uint64_t value = 0;
    if (strtoull_ext(arg, &value) != 0) {
        return bad_argument(opt);
    }
    put(pf, entry + (opt == 'b' ? DEBUG_BAR_SIZE : DEBUG_BAR_VALUE), value);
    if (opt == 'B') {
        (*debug_bar)++;
    }
    return 0;
}

// An option of the kind's own: 0, or -1 when refused.
int
kind_option (const device_kind_s *kind, int opt, const char *arg,
             pciehdevice_resources_s *res, size_t *debug_bar)
{
    pciehdev_fn_res_s &pf = res->pfres;
    const bool nvme = kind->type == PCIEHDEVICE_NVME;
    const bool debug = kind->type == PCIEHDEVICE_DEBUG;
    uint64_t size = 0;
    switch (opt) {
    case 'v':
        set_vfs(kind, res, static_cast<uint16_t>(number(arg)));
        return 0;
    case 'P':
        pf.npids = static_cast<uint32_t>(number(arg));
        return 0;
    case 'c':
        if (strtoull_ext(arg, &size) != 0) {
            return bad_argument(opt);
        }
        pf.cmbsz = static_cast<uint32_t>(size);
        return 0;
    case 'C':
        if (nvme) {
            put(&pf, NVME_CAP, static_cast<uint32_t>(number(arg)));
            put(&res->vfres, NVME_CAP, static_cast<uint32_t>(number(arg)));
        } else if (debug) {
            put(&pf, DEBUG_CLASS, static_cast<uint32_t>(number(arg)));
        } else {
            pf.cmbpa = number(arg);
        }
        return 0;
    case 'V':
        put(&pf, nvme ? NVME_VID : DEBUG_VID, static_cast<uint16_t>(number(arg)));
        return 0;
    case 'D':
        if (kind->type == PCIEHDEVICE_VIRTIO) {
            pf.mac = static_cast<uint16_t>(number(arg));
        } else {
            put(&pf, nvme ? NVME_DID : DEBUG_DID, static_cast<uint16_t>(number(arg)));
        }
        return 0;
    case 'F':
        put(&pf, NVME_FID, static_cast<uint16_t>(number(arg)));
        return 0;
    case 'S':
        put(&pf, NVME_SID, static_cast<uint16_t>(number(arg)));
        return 0;
    case 'E':
        put(&pf, NVME_EID, static_cast<uint16_t>(number(arg)));
        return 0;
    case 'b':
    case 'B':
    case 'f':
        return debug_bar_option(kind, opt, arg, &pf, debug_bar);
    default:
        return bad_argument(optopt);
    }
}

}    // namespace

device_kind_s *
device_kind_find (const char *name)
{
    for (device_kind_s &kind : g_kinds) {
        if (strcmp(kind.name, name) == 0) {
            return &kind;
        }
    }
    return nullptr;
}

int
device_record_fill (device_kind_s *kind, int argc, char *argv[], pciehdevice_resources_s *res)
{
    fill_defaults(kind, res);
    if ((kind->settings & MGMT_KEY) && fill_mgmt_key(&res->pfres) != 0) {
        return -1;
    }
    size_t debug_bar = 0;
    // The options of this one device, with its own bad-argument lines.
    optind = 0;
    opterr = 0;
    int opt;
    while ((opt = getopt(argc, argv, kind->optstring)) != -1) {
        if (opt != '?' && common_option(opt, optarg, res)) {
            continue;
        }
        if (kind_option(kind, opt, optarg, res, &debug_bar) != 0) {
            return -1;
        }
    }
    return 0;
}

void
device_build (device_kind_s *kind, const pciehdevice_resources_s *res)
{
    pciehdev_t *dev = pciehdevice_new(res);
    if (dev == nullptr) {
        if (!kind->quiet_failure) {
            fprintf(stderr, "pciehdevice_new failed\n");
        }
        return;
    }
    pciehdev_add(dev);
    printf("%s\n", res->pfres.name);
    kind_count(kind)++;
}
