// The metrics segment as a reader in another process maps it: a segment
// laid out by a writer (a SW and an HBM table with a few rows), then
// changed by the input as patches, each a 32-bit little-endian offset into
// the part of the segment in use, a length byte and that many bytes. The
// reader opens both tables by name and reads them row by row and whole.
// What must hold: every access stays inside the segment (it is mapped
// between inaccessible guards as large as a 32-bit offset reaches), every
// walk ends (within the fuzzer's time limit), and no allocation is
// unbounded (within its memory limit). A reader's assertion on a segment
// it cannot use is an expected end of that input. The reader is alone with
// the segment, so its spin locks are taken whatever their words hold: a
// lock word that reads as held (by a process that is gone, or a damaged
// one) would stop every reader that needs it, which no walk can help.
#include <pthread.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "fuzz/support.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

using namespace sdk::metrics;

constexpr uint64_t GUARD = (1ull << 31) + SHM_PAGE_SIZE;
using sdk::metrics::key_t;
constexpr key_t ROWS = 5;

struct assertion_end : std::runtime_error {
    assertion_end() : std::runtime_error("assertion") {}
};

int
assertion_throws (uint32_t, sdk::types::trace_level_e, const char *format, ...)
{
    if (strstr(format, "ASSERT FAILURE") != nullptr) {
        throw assertion_end();
    }
    return 0;
}

// The segment attached between two inaccessible ranges, where the
// library's attachment of "metrics_shm" finds it.
uint8_t *
guarded_segment (void)
{
    const std::string key = Shm::KeyFile(METRICS_SHM_NAME);
    std::ofstream(key).flush();
    const int id = shmget(ftok(key.c_str(), 1), METRICS_SHM_SIZE, IPC_CREAT | 0600);
    void *reserved = mmap(nullptr, GUARD * 2 + METRICS_SHM_SIZE, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    fuzz::expect(id >= 0 && reserved != MAP_FAILED);
    void *at = shmat(id, static_cast<uint8_t *>(reserved) + GUARD, SHM_REMAP);
    fuzz::expect(at != reinterpret_cast<void *>(-1));
    g_mapped_region[METRICS_SHM_NAME] = static_cast<uint8_t *>(at);
    return static_cast<uint8_t *>(at);
}

void
write_schema (const std::string &dir)
{
    std::ofstream(dir + "/fuzz.json") << R"({"Messages": [
        {"Name": "FuzzSw", "Fields": [{"Name": "rx"}, {"Name": "tx"}, {"Name": "drops"}]},
        {"Name": "FuzzHbm", "Fields": [{"Name": "pkts"}, {"Name": "RESERVED"},
                                       {"Name": "bytes"}]}]})";
}

struct segment_copy {
    uint8_t *live = nullptr;
    std::vector<uint8_t> pristine;    // as the writer left it
    size_t in_use = 0;                // the header's page and the allocated ones
    void *writer_tables[2] = {};      // the writer's handles, kept for the process
};

// The writer's segment, made once: rows 1 to ROWS in both tables, the HBM
// rows' blocks in card memory.
segment_copy &
the_segment (void)
{
    static segment_copy seg = [] {
        const std::string root = fuzz::scratch_dir();
        std::filesystem::create_directories(root + SHM_RUN_DIR);
        setenv(sdk::CARD_ROOT_ENV, root.c_str(), 1);
        setenv(METRICS_CONFIG_PATH_ENV, root.c_str(), 1);
        write_schema(root);
        std::string err;
        fuzz::expect(cardsim::card::instance()->reset(err));
        fuzz::expect(sdk::lib::pal_init(sdk::platform::PLATFORM_TYPE_SIM, nullptr) ==
                     sdk::lib::PAL_RET_OK);
        segment_copy made;
        made.live = guarded_segment();
        schema_t sw{"FuzzSw", SW, "fuzz.json"};
        schema_t hbm{"FuzzHbm", HBM, "fuzz.json"};
        void *sw_tbl = made.writer_tables[0] = create(&sw);
        void *hbm_tbl = made.writer_tables[1] = create(&hbm);
        fuzz::expect(sw_tbl != nullptr && hbm_tbl != nullptr);
        for (key_t k = 1; k <= ROWS; k++) {
            uint64_t values[3] = {uint64_t(k), uint64_t(k) * 2, uint64_t(k) * 3};
            metrics_update(sw_tbl, k, values);
            const uint64_t block = cardsim::HBM_BASE_ADDR + 0x100000 + uint64_t(k) * 64;
            row_address(hbm_tbl, k, reinterpret_cast<void *>(block), k == ROWS ? 4 : -1);
        }
        // Pages are taken from the lowest free one up.
        const SlabPool_ &pool = reinterpret_cast<const shm_header_t *>(made.live)->pool;
        made.in_use = size_t(1 + pool.num_pages - pool.free_pages) * SHM_PAGE_SIZE;
        made.pristine.assign(made.live, made.live + METRICS_SHM_SIZE);
        return made;
    }();
    return seg;
}

void
apply_patches (uint8_t *live, size_t used, const uint8_t *data, size_t size)
{
    for (size_t at = 0; at + 5 <= size;) {
        uint32_t offset;
        memcpy(&offset, data + at, sizeof(offset));
        const size_t len = std::min<size_t>(data[at + 4], size - at - 5);
        offset %= used;
        memcpy(live + offset, data + at + 5, std::min<size_t>(len, used - offset));
        at += 5 + len;
    }
}

void
read_table (const char *name)
{
    std::unique_ptr<metrics_table_t> tbl(static_cast<metrics_table_t *>(metrics_open(name)));
    if (tbl == nullptr) {
        return;
    }
    for (key_t k = 0; k <= ROWS + 1; k++) {
        counters_t row;
        metrics_read(tbl.get(), k, &row);
        fuzz::expect(row.size() <= METRICS_HW_COUNTERS_MAX);
    }
    rows_t rows;
    metrics_read_table(tbl.get(), &rows);
}

}    // namespace

// The segment's spin locks, as the reader takes them (see above).
extern "C" int
pthread_spin_lock (pthread_spinlock_t *lock) noexcept
{
    *lock = 0;
    return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    segment_copy &seg = the_segment();
    memcpy(seg.live, seg.pristine.data(), seg.pristine.size());
    apply_patches(seg.live, seg.in_use, data, size);
    sdk::lib::logger::trace_cb_ = assertion_throws;
    try {
        read_table("FuzzSw");
        read_table("FuzzHbm");
    } catch (const assertion_end &) {
    }
    sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
    return 0;
}
