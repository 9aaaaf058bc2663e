// Machine memory: a window of the simulated card's physical address space
// in its image, where the card's DMA reaches it too. The image's own
// mapping of the window is what hyk_MA2VA answers; each hyk_Map maps the
// image's file again piece by piece, so that ranges from anywhere in the
// window lie one after the other at the mapping's address.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "abort.hpp"
#include "cardsim/card.hpp"
#include "fault.hpp"
#include "hyk/machmem.h"
#include "hyksim/machine_memory.hpp"
#include "hyksim/user_buffer.hpp"
#include "kernel_state.hpp"

// A pool's limit and the pages it has out. used is the sum of the page counts in runs, and a limit
// of 0 means no limit.
struct hyksim_mem_pool {
    hyk_Name name;
    hyk_ModuleID module;
    uint64_t limit;
    uint64_t used = 0;
    std::map<hyk_MPN, uint64_t> runs;    // start -> pages, as handed out
};

namespace {

// Page number of the window's first page. Entries of machine_s::state are counted from here, so
// page kBaseMPN + 3 is state[3].
constexpr hyk_MPN kBaseMPN = HYK_MACHINE_MEMORY_BASE / HYK_PAGE_SIZE;
// Fragmenting marks pages kHeld and not kTaken, so that they can be freed again without touching
// pages that belong to pools.
enum page_e : uint8_t { kFree, kTaken, kHeld };

// The ranges are kept in the order they were mapped, which hyk_VA2MA needs to find the way back to
// a machine address.
struct mapping_s {
    size_t size;
    std::vector<hyk_MpnRange> ranges;
};

// The lock guards the page states, pools and both mapping tables. The file, the window and the
// page count are set once in machine() and then read without it.
struct machine_s {
    std::mutex lock;
    int fd = -1;                 // the card image
    off_t window_offset = 0;     // where the window starts in it
    unsigned char *window = nullptr;
    uint64_t pages = 0;
    std::vector<uint8_t> state;
    std::set<hyksim_mem_pool *> pools;
    std::map<uintptr_t, mapping_s> mappings;
    std::map<hyk_UserVA, void *> user_mappings;
};

machine_s &
machine (void)
{
    static machine_s m;
    static std::once_flag once;
    // Runs on first use, by whichever call needs machine memory first. The setting is in MiB: the
    // default 1024 shifted by 20 is 1 GiB. Text that is no number reads as 0 and ends in the fatal
    // error below.
    std::call_once(once, [] {
        const char *mb = std::getenv("HYKSIM_MACHINE_MB");
        const uint64_t size = (mb != nullptr ? std::strtoull(mb, nullptr, 10) : 1024) << 20;
        cardsim::card *card = cardsim::card::instance();
        uint8_t *window = card == nullptr ? nullptr : card->phys(HYK_MACHINE_MEMORY_BASE, size);
        if (window == nullptr || size == 0) {
            hyksim::fatal("the card image has no room for %llu MiB of machine memory",
                          static_cast<unsigned long long>(size >> 20));
        }
        m.fd = open(card->path().c_str(), O_RDWR | O_CLOEXEC);
        if (m.fd < 0) {
            hyksim::fatal("cannot open the card image %s", card->path().c_str());
        }
        // The window's distance from the header serves as its offset in the file, so the header
        // must lie at the very start of the image and the mapping run on from there without a gap.
        m.window_offset = window - reinterpret_cast<const uint8_t *>(&card->header());
        m.window = window;
        m.pages = size / HYK_PAGE_SIZE;
        m.state.assign(m.pages, kFree);
    });
    return m;
}

bool
in_window (const machine_s &m, const hyk_MpnRange &r)
{
    // The size is compared first, so that the last subtraction cannot wrap. With 100 pages, 3
    // pages from page 98 on fail because 98 is more than 97.
    return r.startMPN >= kBaseMPN && r.numMPNs <= m.pages && r.startMPN - kBaseMPN <= m.pages - r.numMPNs;
}

// The free runs in [0, end) of the window's pages, longest first; the lock
// is held.
std::vector<hyk_MpnRange>
free_runs (const machine_s &m, uint64_t end)
{
    std::vector<hyk_MpnRange> runs;
    // Starts are counted from the window's first page, not as machine page numbers. A run that
    // goes on past end is cut there.
    for (uint64_t p = 0; p < end;) {
        if (m.state[p] != kFree) {
            p++;
            continue;
        }
        const uint64_t start = p;
        while (p < end && m.state[p] == kFree) {
            p++;
        }
        runs.push_back({start, p - start});
    }
    // Longest first lets a request be met with the fewest runs; the stable sort keeps runs of
    // equal length in address order.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const hyk_MpnRange &a, const hyk_MpnRange &b) { return a.numMPNs > b.numMPNs; });
    return runs;
}

void
mark (machine_s &m, const hyk_MpnRange &r, page_e state)
{
    // The index is not checked, so the range must lie inside the window.
    std::fill_n(m.state.begin() + static_cast<ptrdiff_t>(r.startMPN - kBaseMPN), r.numMPNs, state);
}

HYK_ReturnStatus
allocate (hyk_MemPool pool, uint64_t num_pages, uint32_t max_runs,
          const hyk_MemPoolAllocProps *props, hyk_MpnRange *runs, uint32_t *num_runs)
{
    machine_s &m = machine();
    uint64_t end = m.pages;
    // Only this placement kind reads upperLimit, which counts quarters of the window: with 1000
    // pages a limit of 2 leaves pages 0 to 499. The division comes first, so 1002 pages with a
    // limit of 4 give 1000 and the last two are left out.
    if (props != nullptr && props->placementKind == 6) {
        if (props->upperLimit < 1 || props->upperLimit > 4) {
            return HYK_BAD_PARAM;
        }
        end = m.pages / 4 * props->upperLimit;
    }
    // A mask of 0 asks for no node in particular. Mask 3 includes node 0 and passes, while mask 2
    // does not.
    if (props != nullptr && props->numaMask != 0 && (props->numaMask & 1) == 0) {
        return HYK_NO_MEMORY;    // all of machine memory is on node 0
    }
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.pools.count(pool) == 0 || runs == nullptr || num_runs == nullptr || num_pages == 0 ||
        max_runs == 0) {
        return HYK_BAD_PARAM;
    }
    // Compared by subtraction, because used + num_pages could overflow; used stays within the
    // limit, so the difference does not wrap.
    if (pool->limit != 0 && num_pages > pool->limit - pool->used) {
        return HYK_NO_MEMORY;
    }
    std::vector<hyk_MpnRange> taken;
    uint64_t left = num_pages;
    // Only collects the runs; nothing is marked until the whole request is covered, so a failure
    // changes no state. For 10 pages with free runs of 6, 3 and 3, max_runs 2 leaves one page over
    // and fails, while max_runs 3 gives 6, 3 and 1.
    for (const hyk_MpnRange &run : free_runs(m, end)) {
        if (left == 0 || taken.size() == max_runs) {
            break;
        }
        const uint64_t n = std::min(left, run.numMPNs);
        taken.push_back({kBaseMPN + run.startMPN, n});
        left -= n;
    }
    if (left != 0) {
        return HYK_NO_MEMORY;
    }
    // The caller's array needs room for up to max_runs entries. Each run is also noted in the
    // pool, where hyk_MemPoolFreePages looks it up by its start.
    for (size_t i = 0; i < taken.size(); i++) {
        mark(m, taken[i], kTaken);
        pool->runs[taken[i].startMPN] = taken[i].numMPNs;
        runs[i] = taken[i];
    }
    pool->used += num_pages;
    *num_runs = static_cast<uint32_t>(taken.size());
    return HYK_OK;
}

void
report_machine (hyksim::leak_report *report)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    for (const hyksim_mem_pool *pool : m.pools) {
        report->add("mempool", std::string(pool->name.string) + " not destroyed, " +
                                   std::to_string(pool->used) + " pages out");
    }
    // A user mapping needs no entry of its own, since the kernel mapping beneath it is listed
    // here.
    for (const auto &entry : m.mappings) {
        report->add("mapping", std::to_string(entry.second.size) + " bytes of machine memory still mapped");
    }
}

// Gives back the pools' pages before deleting the pools, then removes the mappings. Pages held by
// machine_fragment stay held until machine_unfragment.
void
reclaim_machine (void)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    for (hyksim_mem_pool *pool : m.pools) {
        for (const auto &[start, pages] : pool->runs) {
            mark(m, {start, pages}, kFree);
        }
        delete pool;
    }
    m.pools.clear();
    for (const auto &[address, mapping] : m.mappings) {
        munmap(reinterpret_cast<void *>(address), mapping.size);
    }
    m.mappings.clear();
    // Only the tool's addresses are left to forget: the kernel mappings behind them went in the
    // loop above.
    for (const auto &entry : m.user_mappings) {
        hyksim::user_unmap(entry.first);
    }
    m.user_mappings.clear();
}

const hyksim::leak_reporter_registration registration({"machine memory", report_machine,
                                                       reclaim_machine});

}    // namespace

namespace hyksim {

void
machine_fragment (uint64_t stride)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    // Stride 4 holds pages 3, 7, 11 and so on, leaving runs of at most 3. Strides 0 and 1 hold
    // nothing. Pages already taken by a pool stay the pool's.
    for (uint64_t p = stride - 1; stride > 1 && p < m.pages; p += stride) {
        if (m.state[p] == kFree) {
            m.state[p] = kHeld;
        }
    }
}

void
machine_unfragment (void)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    std::replace(m.state.begin(), m.state.end(), uint8_t{kHeld}, uint8_t{kFree});
}

uint64_t
machine_free_pages (void)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    // Held pages do not count as free.
    return static_cast<uint64_t>(std::count(m.state.begin(), m.state.end(), uint8_t{kFree}));
}

}    // namespace hyksim

extern "C" {

HYK_ReturnStatus
hyk_MemPoolCreate (const hyk_MemPoolProps *props, hyk_MemPool *pool)
{
    return hyksim::fallible("hyk_MemPoolCreate", [&] {
        // A limit of 0 means none, so the reservation is then not compared with it.
        if (props == nullptr || pool == nullptr || (props->limit != 0 && props->reservation > props->limit)) {
            return HYK_BAD_PARAM;
        }
        machine_s &m = machine();
        auto *p = new hyksim_mem_pool{props->name, props->module, props->limit, 0, {}};
        p->name.string[HYK_NAME_LEN - 1] = '\0';
        std::lock_guard<std::mutex> guard(m.lock);
        m.pools.insert(p);
        *pool = p;
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_MemPoolDestroy (hyk_MemPool pool)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    // The handle is looked up before it is read, so an unknown one is refused without being
    // dereferenced.
    if (m.pools.count(pool) == 0) {
        return HYK_INVALID_HANDLE;
    }
    // Pages still out would have no pool to be freed to, so the pool stays.
    if (pool->used != 0) {
        return HYK_BUSY;
    }
    m.pools.erase(pool);
    delete pool;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_MemPoolAllocPages (hyk_MemPool pool, uint64_t numPages, uint32_t maxRuns,
                       const hyk_MemPoolAllocProps *props, hyk_MpnRange *runs, uint32_t *numRuns)
{
    return hyksim::fallible("hyk_MemPoolAllocPages", [&] {
        return allocate(pool, numPages, maxRuns, props, runs, numRuns);
    });
}

HYK_ReturnStatus
hyk_MemPoolFreePages (hyk_MemPool pool, const hyk_MpnRange *runs, uint32_t numRuns)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.pools.count(pool) == 0) {
        return HYK_INVALID_HANDLE;
    }
    for (uint32_t i = 0; i < numRuns; i++) {
        auto it = pool->runs.find(runs[i].startMPN);
        // Pages come back only as the runs that were handed out: a run of 6 pages cannot be
        // returned as two of 3. The lines below use the iterator, so they count on fatal not
        // returning.
        if (it == pool->runs.end() || it->second != runs[i].numMPNs) {
            hyksim::fatal("hyk_MemPoolFreePages: pages %#llx+%llu are not a run of pool %s",
                          static_cast<unsigned long long>(runs[i].startMPN),
                          static_cast<unsigned long long>(runs[i].numMPNs), pool->name.string);
        }
        mark(m, runs[i], kFree);
        pool->used -= it->second;
        pool->runs.erase(it);
    }
    return HYK_OK;
}

HYK_ReturnStatus
hyk_Map (const hyk_MpnRange *ranges, uint32_t numRanges, void **va)
{
    return hyksim::fallible("hyk_Map", [&] {
        machine_s &m = machine();
        uint64_t pages = 0;
        // Checks all the ranges before mapping any. With no ranges the total stays 0 and the
        // answer is HYK_BAD_PARAM.
        for (uint32_t i = 0; i < numRanges; i++) {
            if (!in_window(m, ranges[i]) || ranges[i].numMPNs == 0) {
                return HYK_INVALID_ADDRESS;
            }
            pages += ranges[i].numMPNs;
        }
        if (va == nullptr || pages == 0) {
            return HYK_BAD_PARAM;
        }
        const size_t size = pages * HYK_PAGE_SIZE;
        // Reserves one stretch for all ranges first, so that the MAP_FIXED calls below replace
        // only pages of this reservation and the ranges lie without gaps.
        void *base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED) {
            return HYK_NO_MEMORY;
        }
        auto *at = static_cast<unsigned char *>(base);
        for (uint32_t i = 0; i < numRanges; i++) {
            const size_t length = ranges[i].numMPNs * HYK_PAGE_SIZE;
            const off_t offset =
                m.window_offset + static_cast<off_t>((ranges[i].startMPN - kBaseMPN) * HYK_PAGE_SIZE);
            // MAP_SHARED on the image's file makes this a second view of the same bytes: writes
            // here show in the window and the other way round.
            if (mmap(at, length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, m.fd, offset) ==
                MAP_FAILED) {
                // Unmapping the full size takes away the pieces already placed together with the
                // rest of the reservation.
                munmap(base, size);
                return HYK_NO_MEMORY;
            }
            at += length;
        }
        std::lock_guard<std::mutex> guard(m.lock);
        m.mappings[reinterpret_cast<uintptr_t>(base)] = {size, {ranges, ranges + numRanges}};
        *va = base;
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_Unmap (void *va)
{
    machine_s &m = machine();
    std::lock_guard<std::mutex> guard(m.lock);
    // Only the exact address hyk_Map gave is found; an address further inside the mapping answers
    // HYK_NOT_FOUND.
    auto it = m.mappings.find(reinterpret_cast<uintptr_t>(va));
    if (it == m.mappings.end()) {
        return HYK_NOT_FOUND;
    }
    munmap(va, it->second.size);
    m.mappings.erase(it);
    return HYK_OK;
}

HYK_ReturnStatus
hyk_MapToUser (const hyk_MpnRange *ranges, uint32_t numRanges, hyk_UserVA *va)
{
    return hyksim::fallible("hyk_MapToUser", [&] {
        void *kernel_va = nullptr;
        // hyk_Map takes the machine's lock itself, so it has to finish before the lock is taken
        // below.
        HYK_ReturnStatus status = hyk_Map(ranges, numRanges, &kernel_va);
        if (status != HYK_OK) {
            return status;
        }
        machine_s &m = machine();
        std::lock_guard<std::mutex> guard(m.lock);
        const hyk_UserVA user = hyksim::user_map(kernel_va, m.mappings[reinterpret_cast<uintptr_t>(kernel_va)].size);
        // Undone by hand because hyk_Unmap would take the lock that is already held. The size is
        // read before the entry is erased.
        if (user == 0) {
            munmap(kernel_va, m.mappings[reinterpret_cast<uintptr_t>(kernel_va)].size);
            m.mappings.erase(reinterpret_cast<uintptr_t>(kernel_va));
            return HYK_NO_MEMORY;
        }
        m.user_mappings[user] = kernel_va;
        *va = user;
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_UnmapFromUser (hyk_UserVA va)
{
    void *kernel_va = nullptr;
    {
        machine_s &m = machine();
        std::lock_guard<std::mutex> guard(m.lock);
        auto it = m.user_mappings.find(va);
        if (it == m.user_mappings.end()) {
            return HYK_NOT_FOUND;
        }
        kernel_va = it->second;
        // Erased under the lock, so a second call with the same address finds nothing. The block
        // then ends to drop the lock, which hyk_Unmap takes again.
        m.user_mappings.erase(it);
    }
    hyksim::user_unmap(va);
    return hyk_Unmap(kernel_va);
}

HYK_ReturnStatus
hyk_MA2VA (hyk_MA ma, void **va)
{
    return hyksim::fallible("hyk_MA2VA", [&] {
        machine_s &m = machine();
        // The lower bound is tested first, so that the subtraction after it cannot wrap.
        if (va == nullptr || ma < HYK_MACHINE_MEMORY_BASE ||
            ma - HYK_MACHINE_MEMORY_BASE >= m.pages * HYK_PAGE_SIZE) {
            return HYK_INVALID_ADDRESS;
        }
        *va = m.window + (ma - HYK_MACHINE_MEMORY_BASE);
        return HYK_OK;
    });
}

HYK_ReturnStatus
hyk_VA2MA (const void *va, hyk_MA *ma)
{
    machine_s &m = machine();
    const auto at = reinterpret_cast<uintptr_t>(va);
    const auto window = reinterpret_cast<uintptr_t>(m.window);
    if (ma == nullptr) {
        return HYK_BAD_PARAM;
    }
    // An address in the window is answered by plain arithmetic and needs no lock, since the window
    // does not move.
    if (at >= window && at - window < m.pages * HYK_PAGE_SIZE) {
        *ma = HYK_MACHINE_MEMORY_BASE + (at - window);
        return HYK_OK;
    }
    std::lock_guard<std::mutex> guard(m.lock);
    // Finds the first mapping that starts after the address, so only the one before it can hold
    // the address. If there is none before it, the address lies below every mapping.
    auto it = m.mappings.upper_bound(at);
    if (it == m.mappings.begin()) {
        return HYK_INVALID_ADDRESS;
    }
    --it;
    uint64_t offset = at - it->first;
    // The address lies behind the end of the nearest mapping below it.
    if (offset >= it->second.size) {
        return HYK_INVALID_ADDRESS;
    }
    // Walks the ranges, taking off the length of each one passed. With ranges of 2 and 3 pages, an
    // offset of 2 pages and 100 bytes leaves 100 after the first, so the answer is the second
    // range's start plus 100.
    for (const hyk_MpnRange &r : it->second.ranges) {
        if (offset < r.numMPNs * HYK_PAGE_SIZE) {
            *ma = r.startMPN * HYK_PAGE_SIZE + offset;
            return HYK_OK;
        }
        offset -= r.numMPNs * HYK_PAGE_SIZE;
    }
    return HYK_INVALID_ADDRESS;
}

}    // extern "C"
