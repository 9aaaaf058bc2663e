/*
 * Decodes 64-bit doorbell error entries and traces the queue state address in an entry back to the
 * queues that hold it. dberr_log_read fetches a raw entry, and dberr_print walks a table of bit
 * fields to print it. When queues are wanted, print_queues calls qstate_find again and again, each
 * time resuming just after the last match. Nothing is kept between calls: each search reads the
 * map registers afresh.
 */
#include "dberr_log.hpp"

#include <cstdio>

#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace hostbusctl {

namespace {

constexpr uint64_t DBERR_LOG = 0x11808100;       // + 8 per entry
constexpr int QTYPES = sdk::asic::LIF_QSTATE_MAP_TYPES;
constexpr int NAME_WIDTH = 40;
constexpr unsigned QSTATE_ADDR_UNIT = 32;        // the address field counts 32 bytes

struct dberr_field {
    const char *name;
    unsigned lo;
    unsigned width;
    bool hex;
};

// The rows cover bits 0 to 63 without gap or overlap, and k_addr_field relies on the address being
// row 1.
constexpr dberr_field k_fields[] = {
    {"vld", 0, 1, false},
    {"qstateaddr_or_qid", 1, 32, true},
    {"pid_or_lif_type", 33, 16, true},
    {"cnt", 49, 9, false},
    {"doorbell_merged", 58, 1, false},
    {"addr_conflict_or_wqe_upd_or_size_err", 59, 1, false},
    {"tot_ring_err", 60, 1, false},
    {"host_ring_err", 61, 1, false},
    {"pid_or_wqe_addr_chk_fail", 62, 1, false},
    {"qid_ovflow", 63, 1, false},
};
constexpr const dberr_field &k_addr_field = k_fields[1];

uint64_t
field_of (uint64_t entry, const dberr_field &f)
{
    // A width of 64 would make this shift undefined; the widest row has 32 bits.
    return (entry >> f.lo) & ((1ull << f.width) - 1);
}

void
print_field (const dberr_field &f, uint64_t value)
{
    printf(f.hex ? "%-*s: 0x%lx\n" : "%-*s: %lu\n", NAME_WIDTH, f.name,
           static_cast<unsigned long>(value));
}

// Prints the address line once per queue that holds the address; the
// plain line when none does.
void
print_queues (uint64_t field)
{
    const uint64_t addr = field * QSTATE_ADDR_UNIT;
    qstate_match m{0, 0, 0};
    bool found = false;
    while (qstate_find(addr, m.lif, m.qtype, &m)) {
        found = true;
        printf("%-*s: 0x%lx (qstateaddr 0x%lx lif %d qtype %d qid %d)\n", NAME_WIDTH,
               k_addr_field.name, static_cast<unsigned long>(field),
               static_cast<unsigned long>(addr), m.lif, m.qtype, static_cast<int>(m.qid));
        // Resuming at the next type keeps the same match from being found again; past the last
        // type the search goes on with type 0 of the next LIF.
        if (++m.qtype == QTYPES) {
            m.qtype = 0;
            if (++m.lif == QSTATE_MAP_LIFS) {
                break;
            }
        }
    }
    if (!found) {
        print_field(k_addr_field, field);
    }
}

}    // namespace

uint64_t
dberr_log_read (int index)
{
    uint32_t w[2] = {};
    // The low word comes first; entry 3 is read from 0x11808118.
    sdk::lib::pal_reg_rd32w(DBERR_LOG + 8ull * index, w, 2);
    return w[0] | uint64_t(w[1]) << 32;
}

bool
qstate_find (uint64_t addr, int lif, int qtype, qstate_match *match)
{
    for (; lif < QSTATE_MAP_LIFS; lif++, qtype = 0) {
        uint32_t w[sdk::asic::LIF_QSTATE_MAP_WORDS] = {};
        sdk::lib::pal_reg_rd32w(sdk::asic::lif_qstate_map_addr(uint32_t(lif)), w,
                                sdk::asic::LIF_QSTATE_MAP_WORDS);
        const sdk::asic::lif_qstate_map_s map = sdk::asic::lif_qstate_map_decode(w);
        // The first type of size 0 ends the LIF's list, so later types are not looked at.
        for (int t = qtype; map.valid && t < QTYPES && map.type[t].size; t++) {
            const sdk::asic::lif_qinfo_s &q = map.type[t];
            // Testing against the base first keeps the subtraction from wrapping. With base
            // 0x1000, size 64 and count 4, address 0x1080 lies 128 bytes in, below 256, and gives
            // qid 2.
            if (addr >= q.base && addr - q.base < uint64_t(q.size) * q.count) {
                *match = {lif, t, static_cast<uint32_t>((addr - q.base) / q.size)};
                return true;
            }
        }
    }
    return false;
}

void
dberr_print (uint64_t entry, bool find_queues)
{
    for (const dberr_field &f : k_fields) {
        if (&f == &k_addr_field && find_queues) {
            print_queues(field_of(entry, f));
        } else {
            print_field(f, field_of(entry, f));
        }
    }
}

}    // namespace hostbusctl
