/*
 * Places LIF queue states in the partition's region, publishes each map in the chip's registers
 * and keeps a copy by LIF id. Programming a map works out the layout, obtains or claims memory,
 * writes the chip entry and only then stores the copy, so a failed attempt leaves no record.
 * Enabling, checking, removing and address lookup go by that copy, while reading a map starts from
 * the chip entry and so also finds LIFs that another process programmed. One mutex, taken inside
 * the body served through callrecord, guards ids, memory blocks and copies.
 */
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

#include <bit>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "callrecord/callrecord.hpp"
#include "lif_id_pool.hpp"
#include "qstate_blocks.hpp"
#include "qstate_layout.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::utils {

using sdk::asic::lif_qstate_s;

struct lif_mgr::state_s {
    state_s(uint32_t num_lifs, uint64_t region_start, uint64_t region_size, const char *name)
        : map_name(name), ids(num_lifs), blocks(region_start, region_size)
    {
    }

    // Expects lock to be held. On success qstate carries the final address and size; when the chip
    // entry cannot be written, both come back as 0.
    sdk_ret_t program(lif_qstate_s *qstate);

    // Guards ids, blocks and maps; map_name and the number of ids are fixed at construction and
    // are read without it.
    std::mutex lock;
    std::string map_name;
    lif_id_pool ids;
    qstate_blocks blocks;
    std::map<uint32_t, lif_qstate_s> maps;    // by LIF id, as programmed
};

namespace {

std::string
lif_arg (uint32_t lif_id)
{
    return "lif=" + std::to_string(lif_id);
}

// Gives text such as "lif=5 size=0 base=0 types=3/2,0/0,..." with entries before the size code for
// each of the eight types.
std::string
map_args (const lif_qstate_s &map)
{
    std::string args = lif_arg(map.lif_id) + " size=" + std::to_string(map.allocation_size) +
                       " base=" + std::to_string(map.hbm_address) + " types=";
    for (const auto &type : map.type) {
        args += std::to_string(type.entries) + "/" + std::to_string(type.size) + ",";
    }
    args.pop_back();
    return args;
}

using sdk::asic::LIF_QSTATE_MAP_WORDS;

bool
map_words_write (uint32_t lif_id, const uint32_t (&w)[LIF_QSTATE_MAP_WORDS])
{
    return sdk::lib::pal_reg_wr32w(sdk::asic::lif_qstate_map_addr(lif_id), w,
                                   LIF_QSTATE_MAP_WORDS) == sdk::lib::PAL_RET_OK;
}

// The chip's entry for a LIF whose states start at base.
bool
map_words_of (uint64_t base, const qstate_layout_s &layout, uint32_t (&w)[LIF_QSTATE_MAP_WORDS])
{
    return sdk::asic::lif_qstate_map_encode(base, layout.map_entries, layout.map_size, w);
}

// The map as the chip's entry holds it, over what the process keeps of it
// (classes of service, allocation size, enable, and which of the types the
// entry describes only to reach a later one are unused); false when the
// entry is not valid.
bool
map_from_chip (uint32_t lif_id, const lif_qstate_s *kept, lif_qstate_s *map)
{
    uint32_t w[LIF_QSTATE_MAP_WORDS] = {};
    if (sdk::lib::pal_reg_rd32w(sdk::asic::lif_qstate_map_addr(lif_id), w,
                                LIF_QSTATE_MAP_WORDS) != sdk::lib::PAL_RET_OK) {
        return false;
    }
    const sdk::asic::lif_qstate_map_s chip = sdk::asic::lif_qstate_map_decode(w);
    if (!chip.valid) {
        return false;
    }
    lif_qstate_s read{};
    if (kept) {
        read = *kept;
    }
    read.lif_id = lif_id;
    read.hbm_address = chip.base;
    uint64_t end = chip.base;
    for (uint32_t t = 0; t < sdk::asic::LIF_QSTATE_QTYPES; t++) {
        const sdk::asic::lif_qinfo_s &q = chip.type[t];
        // A size of 0 in the kept record wins over the chip, so a type described only to reach a
        // later one reads as unused and the map read back still equals the recorded one.
        const bool unused = q.size == 0 || (kept && kept->type[t].size == 0);
        // Undoes 32 << code: a state of 256 bytes has 8 trailing zero bits, and 8 - 5 gives code
        // 3. The queue count is a power of two as well, so 1024 queues give 10.
        read.type[t].size = unused ? 0 : uint8_t(std::countr_zero(q.size) - 5);
        read.type[t].entries = unused ? 0 : uint8_t(std::countr_zero(q.count));
        if (q.size) {
            // Types lie back to back, so after the loop this is the end of the last type the entry
            // describes.
            end = q.base + uint64_t(q.size) * q.count;
        }
    }
    if (!kept) {
        // Rounds up to whole pages: a span one byte longer than a page counts as two.
        read.allocation_size =
            uint32_t((end - chip.base + qstate_blocks::PAGE - 1) / qstate_blocks::PAGE *
                     qstate_blocks::PAGE);
    }
    *map = read;
    return true;
}

// The same map, apart from the enable flag the manager keeps in it.
bool
same_map (lif_qstate_s a, lif_qstate_s b)
{
    // Both are copies, so clearing the flag does not reach the caller's record. The comparison
    // below covers reserved bytes too; the struct is packed, so no padding can make equal maps
    // differ.
    a.enable = b.enable = 0;
    return memcmp(&a, &b, sizeof(a)) == 0;
}

}    // namespace

lif_mgr *
lif_mgr::factory (uint32_t num_lifs, mpartition *mp, const char *map_name)
{
    if (num_lifs == 0 || mp == nullptr || map_name == nullptr || *map_name == '\0') {
        SDK_TRACE_ERR("LIF manager needs LIFs, a memory partition and a map name");
        return nullptr;
    }
    uint64_t size = 0;
    const uint64_t start = mp->start_addr(LIF_QSTATE_REGION, &size);
    if (start == INVALID_MEM_ADDRESS || size == 0) {
        SDK_TRACE_ERR("LIF manager %s: no %s region", map_name, LIF_QSTATE_REGION);
        return nullptr;
    }
    // The manager owns the state and frees it in its destructor.
    return new lif_mgr(new state_s(num_lifs, start, size, map_name));
}

void
lif_mgr::destroy (lif_mgr *lm)
{
    delete lm;
}

lif_mgr::~lif_mgr()
{
    // Frees the manager's own records and writes no chip entry; clearing an entry is the work of
    // remove.
    delete state_;
}

uint32_t
lif_mgr::num_lifs (void) const
{
    return state_->ids.size();
}

const std::string &
lif_mgr::map_name (void) const
{
    return state_->map_name;
}

sdk_ret_t
lif_mgr::alloc_id (uint32_t *id, uint32_t count)
{
    return callrecord::serve("lif_mgr::alloc_id", "count=" + std::to_string(count), [&] {
        std::lock_guard<std::mutex> guard(state_->lock);
        // The pool itself refuses a null id or a count of 0.
        return state_->ids.alloc(count, id);
    });
}

sdk_ret_t
lif_mgr::reserve_id (uint32_t first, uint32_t count)
{
    return callrecord::serve(
        "lif_mgr::reserve_id", "first=" + std::to_string(first) + " count=" + std::to_string(count),
        [&] {
            std::lock_guard<std::mutex> guard(state_->lock);
            return state_->ids.reserve(first, count);
        });
}

sdk_ret_t
lif_mgr::init (lif_qstate_s *qstate)
{
    if (qstate == nullptr) {
        return callrecord::serve("lif_mgr::init", "(null)", [] { return SDK_RET_INVALID_ARG; });
    }
    // Turned into text before the call, because programming fills size and base in the same
    // record; the log shows what was asked for.
    const std::string args = map_args(*qstate);
    return callrecord::serve("lif_mgr::init", args, [&] {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->program(qstate);
    });
}

// The memory of a new map comes from the region; a map that brings its own
// (its states kept from before) must fit in what it brings.
sdk_ret_t
lif_mgr::state_s::program (lif_qstate_s *qstate)
{
    // Both limits are needed, since a manager may be made with more ids than the chip's map has
    // entries: with 4096 LIFs, id 2048 is in the pool but refused here.
    if (qstate->lif_id == 0 || qstate->lif_id >= ids.size() ||
        qstate->lif_id >= sdk::asic::LIF_QSTATE_MAP_LIFS) {
        return SDK_RET_INVALID_ARG;
    }
    qstate_layout_s layout;
    if (!qstate_layout(*qstate, &layout)) {
        return SDK_RET_INVALID_ARG;
    }
    auto existing = maps.find(qstate->lif_id);
    // The stored copy holds the address and size filled in when it was programmed. Asking again
    // with a fresh record whose address is 0 therefore counts as a different map once the LIF has
    // queue states.
    if (existing != maps.end()) {
        // A map read back and programmed again is the same map.
        return same_map(*qstate, existing->second) ? SDK_RET_OK : SDK_RET_ENTRY_EXISTS;
    }
    // The second limit comes from allocation_size, which has only 32 bits.
    if (layout.bytes > blocks.region_size() ||
        layout.bytes > std::numeric_limits<uint32_t>::max()) {
        SDK_TRACE_ERR("lif%u: queue states of %" PRIu64 " bytes do not fit region %s",
                      qstate->lif_id, layout.bytes, LIF_QSTATE_REGION);
        return SDK_RET_OOB;
    }
    if (layout.bytes == 0) {
        // No queue types: no queue states, and no memory.
        qstate->allocation_size = 0;
        // Replaces any address the caller brought. With a size of 0, the failure path below and
        // remove both know there is no memory to release.
        qstate->hbm_address = 0;
    } else if (qstate->hbm_address) {
        // ... and lie where the map can point (on a page, below its limit).
        uint32_t w[LIF_QSTATE_MAP_WORDS];
        // take comes last because it claims the memory; the checks before it can fail with nothing
        // to give back. The words built here only test whether the address can be encoded.
        if (qstate->allocation_size < layout.bytes ||
            !map_words_of(qstate->hbm_address, layout, w) ||
            !blocks.take(qstate->hbm_address, qstate->allocation_size)) {
            return SDK_RET_OOB;
        }
    } else {
        const uint64_t base = blocks.alloc(layout.bytes);
        if (base == 0) {
            return SDK_RET_NO_RESOURCE;
        }
        qstate->hbm_address = base;
        qstate->allocation_size = static_cast<uint32_t>(layout.bytes);
    }
    // The chip's entry: what the doorbells and the tools find the states by.
    uint32_t w[LIF_QSTATE_MAP_WORDS];
    // A LIF without queue types gets an entry as well, with base 0 and the valid bit set.
    if (!map_words_of(qstate->hbm_address, layout, w) || !map_words_write(qstate->lif_id, w)) {
        SDK_TRACE_ERR("lif%u: queue-state map entry not written", qstate->lif_id);
        if (qstate->allocation_size) {
            blocks.release(qstate->hbm_address);
        }
        // A caller that tries again with this record then gets newly allocated memory instead of
        // claiming the address just released.
        qstate->hbm_address = 0;
        qstate->allocation_size = 0;
        return SDK_RET_HW_PROGRAM_ERR;
    }
    lif_qstate_s &kept = maps[qstate->lif_id];
    kept = *qstate;
    // The caller's enable byte is not taken over; a LIF counts as enabled only after enable.
    kept.enable = 0;
    return SDK_RET_OK;
}

sdk_ret_t
lif_mgr::enable (uint32_t lif_id)
{
    return callrecord::serve("lif_mgr::enable", lif_arg(lif_id), [&] {
        std::lock_guard<std::mutex> guard(state_->lock);
        auto it = state_->maps.find(lif_id);
        if (it == state_->maps.end()) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        // Changes only this process's record; no register is written.
        it->second.enable = 1;
        return SDK_RET_OK;
    });
}

sdk_ret_t
lif_mgr::check (uint32_t lif_id)
{
    return callrecord::serve("lif_mgr::check", lif_arg(lif_id), [&] {
        std::lock_guard<std::mutex> guard(state_->lock);
        auto it = state_->maps.find(lif_id);
        if (it == state_->maps.end()) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        return it->second.enable ? SDK_RET_OK : SDK_RET_ERR;
    });
}

sdk_ret_t
lif_mgr::read_qstate_map (uint32_t lif_id, lif_qstate_s *qstate)
{
    return callrecord::serve("lif_mgr::read_qstate_map", lif_arg(lif_id), [&] {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (qstate == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        auto it = state_->maps.find(lif_id);
        // A missing record is no error here, since another process may have programmed the LIF.
        const lif_qstate_s *kept = it == state_->maps.end() ? nullptr : &it->second;
        // The id is checked first because lif_qstate_map_addr keeps only its low 16 bits: id 65536
        // would otherwise read the entry of LIF 0.
        if (lif_id >= sdk::asic::LIF_QSTATE_MAP_LIFS || !map_from_chip(lif_id, kept, qstate)) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        return SDK_RET_OK;
    });
}

sdk_ret_t
lif_mgr::remove (uint32_t lif_id)
{
    return callrecord::serve("lif_mgr::remove", lif_arg(lif_id), [&] {
        std::lock_guard<std::mutex> guard(state_->lock);
        auto it = state_->maps.find(lif_id);
        // Only maps in this manager's record can be removed; an entry that another process wrote
        // is left alone.
        if (it == state_->maps.end()) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        if (it->second.allocation_size) {
            // Has to come before the erase, which destroys the record holding the address.
            state_->blocks.release(it->second.hbm_address);
        }
        state_->maps.erase(it);
        // Zero words also clear the valid bit, which is what makes an entry decode as no map.
        const uint32_t cleared[LIF_QSTATE_MAP_WORDS] = {};
        map_words_write(lif_id, cleared);
        return SDK_RET_OK;
    });
}

int64_t
lif_mgr::get_lif_qstate_addr (uint32_t lif_id, uint32_t type, uint32_t qid)
{
    constexpr int64_t NO_QSTATE = -1;
    return callrecord::serve(
        "lif_mgr::get_lif_qstate_addr",
        lif_arg(lif_id) + " type=" + std::to_string(type) + " qid=" + std::to_string(qid),
        [&]() -> int64_t {
            std::lock_guard<std::mutex> guard(state_->lock);
            auto it = state_->maps.find(lif_id);
            qstate_layout_s layout;
            // The order matters: the record must exist before its layout is worked out, and type
            // must be in range and layout filled before queues is indexed.
            if (it == state_->maps.end() || type >= sdk::asic::LIF_QSTATE_QTYPES ||
                !qstate_layout(it->second, &layout) || qid >= layout.queues[type]) {
                return NO_QSTATE;
            }
            // With base 0x10000, a type offset of 0x1000 and states of 256 bytes, queue 3 lies at
            // 0x11300.
            return static_cast<int64_t>(it->second.hbm_address + layout.offset[type] +
                                        qid * layout.state_size[type]);
        });
}

}    // namespace sdk::platform::utils
