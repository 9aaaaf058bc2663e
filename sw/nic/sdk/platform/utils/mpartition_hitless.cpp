// Hitless re-placement: a new instance moves its regions around the memory
// that the running instance (its "mem.json") still uses.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hitless.hpp"
#include "layout_file.hpp"
#include "sdk/assert.hpp"
#include "sdk/platform.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::utils {

namespace {

// Works out which memory the new instance may use and moves its regions there. The ranges of this
// instance's own regions form the free lists, one per cache class and memory location; what the
// running layout still occupies is cut out of them, and the remaining regions are placed first
// fit. The free lists, the alignment holes and the name of a region that did not fit stay in
// file-wide variables until hitless::update_tree copies them into a layout tree. The placement
// therefore has to run before the layout is written, and two placements must not overlap in time.
constexpr unsigned CACHE_CLASSES = 2;

// A free range of HBM offsets, both ends inclusive.
struct mem_frag_s {
    // Offsets are relative to HBM_BASE_ADDR. With an inclusive end, 0x1000 bytes at 0x1000 are
    // stored as 0x1000 to 0x1fff, and the size is end - start + 1.
    uint64_t start;
    uint64_t end;
};
// In ascending order; ranges that touch are merged.
using mem_frags_list_t = std::vector<mem_frag_s>;
using mem_frags_t = mem_frags_list_t[CACHE_CLASSES][MEM_LOC_COUNT];

// Bytes skipped in front of a region placed at an aligned offset.
struct mem_hole_s {
    // The region placed right behind the gap, which is how update_tree finds the spot for the
    // hole.
    std::string name;
    uint64_t start;
    uint64_t end;    // exclusive
};

// The state of one re-placement, kept until the new layout is written.
mem_frags_t g_mem_frags_;
std::vector<mem_hole_s> g_mem_hole_list_;
std::string g_issu_failed_region_;

uint64_t
align_offset (uint64_t offset, uint64_t align)
{
    // Alignment must be a power of two for the mask to work; 0 passes as well and leaves the
    // offset alone. Offset 0x1100 at alignment 0x1000 gives 0x20ff before masking and 0x2000 after
    // it.
    SDK_ASSERT((align & (align - 1)) == 0);
    return align ? (offset + align - 1) & ~(align - 1) : offset;
}

// Expects a range that overlaps nothing in the list, which is not checked here. A range that
// closes a gap joins both neighbours: adding 0x1000-0x1fff to 0x0-0xfff and 0x2000-0x2fff leaves
// the single range 0x0-0x2fff.
void
add_range (mem_frags_list_t &list, uint64_t s, uint64_t e)
{
    for (size_t i = 0; i < list.size(); i++) {
        if (s == list[i].end + 1) {
            list[i].end = e;
            if (i + 1 < list.size() && list[i + 1].start == e + 1) {
                list[i].end = list[i + 1].end;
                list.erase(list.begin() + i + 1);
            }
            return;
        }
        // Only the right-hand neighbour can touch here, since a touching left-hand one would have
        // matched on an earlier pass of the loop.
        if (e + 1 == list[i].start) {
            list[i].start = s;
            return;
        }
        if (list[i].start > e) {
            list.insert(list.begin() + i, {s, e});
            return;
        }
    }
    list.push_back({s, e});
}

void
log_frags (void)
{
    uint64_t total = 0;
    for (unsigned c = 0; c < CACHE_CLASSES; c++) {
        for (unsigned loc = 0; loc < MEM_LOC_COUNT; loc++) {
            for (const auto &f : g_mem_frags_[c][loc]) {
                uint64_t size = f.end - f.start + 1;
                total += size;
                SDK_TRACE_DEBUG("Memory fragments cached %u, lomem %u, offset-range 0x%lx - "
                                "0x%lx, size %luM, %luK",
                                c, loc == MEM_LOC_LO, f.start, f.end, mib_part(size),
                                kib_part(size));
            }
        }
    }
    SDK_TRACE_DEBUG("Memory fragments, total size %luM, %luK", mib_part(total), kib_part(total));
}

void
log_alloc_failure (const mem_frags_list_t &list, const char *name, uint64_t align)
{
    uint64_t largest = 0;
    for (const auto &f : list) {
        uint64_t p = align_offset(f.start, align);
        // Aligning can push the start past the end of a small range, and the unsigned subtraction
        // would then wrap to a huge size. For 0x1100-0x1fff at alignment 0x1000, p is 0x2000 and
        // the range is left out.
        if (p < f.end) {
            largest = std::max(largest, f.end + 1 - p);
        }
    }
    SDK_TRACE_ERR("Failed to allocate memory for region %s, largest free region found of size "
                  "%luM,%luK",
                  name, mib_part(largest), kib_part(largest));
}

// First fit of n bytes at an alignment; INVALID_MEM_ADDRESS when nothing fits.
uint64_t
place_first_fit (mem_frags_list_t &list, const char *name, uint64_t n, uint64_t align)
{
    // The lowest range that fits wins, even if a later one would fit more tightly. Taking 0x1000
    // bytes at alignment 0x1000 from 0x1100-0x4fff returns 0x2000, records the hole 0x1100 to
    // 0x2000 and leaves 0x3000-0x4fff free.
    for (auto it = list.begin(); it != list.end(); ++it) {
        uint64_t p = align_offset(it->start, align);
        if (p < it->end && it->end + 1 - p >= n) {
            if (p != it->start) {
                // The skipped bytes leave the free list for good; this record is what later
                // accounts for them in the layout.
                g_mem_hole_list_.push_back({name, it->start, p});
                SDK_TRACE_DEBUG("Memory hole due to alignment, start 0x%lx, end 0x%lx",
                                it->start, p - 1);
            }
            if (it->end + 1 - p > n) {
                it->start = p + n;
            } else {
                list.erase(it);
            }
            return p;
        }
    }
    log_alloc_failure(list, name, align);
    return INVALID_MEM_ADDRESS;
}

// n bytes exactly at w; INVALID_MEM_ADDRESS when no free range holds them.
uint64_t
place_at (mem_frags_list_t &list, const char *name, uint64_t n, uint64_t align, uint64_t w)
{
    if (w == 0) {
        return place_first_fit(list, name, n, align);
    }
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->start <= w && it->end + 1 >= w + n) {
            // Copied because the erase ends the life of the element, while its bounds are still
            // needed to give back the parts before and after the placed bytes.
            mem_frag_s range = *it;
            list.erase(it);
            if (w > range.start) {
                add_range(list, range.start, w - 1);
            }
            if (w + n <= range.end) {
                add_range(list, w + n, range.end);
            }
            return w;
        }
    }
    log_alloc_failure(list, name, align);
    return INVALID_MEM_ADDRESS;
}

// Takes [start, end] out of the free memory, wherever it lies.
void
remove_address_range (uint64_t start, uint64_t end, mem_frags_t &frags)
{
    // Counts the bytes still to be found, since the range may be spread over several fragments and
    // lists. An empty range has its end one below its start, which makes this 0, so the loops do
    // nothing.
    uint64_t remaining = end - start + 1;
    for (unsigned c = 0; c < CACHE_CLASSES && remaining; c++) {
        for (unsigned loc = 0; loc < MEM_LOC_COUNT && remaining; loc++) {
            mem_frags_list_t &list = frags[c][loc];
            for (size_t i = 0; i < list.size() && remaining;) {
                mem_frag_s f = list[i];
                if (f.end < start || f.start > end) {
                    i++;
                    continue;
                }
                remaining -= std::min(f.end, end) - std::max(f.start, start) + 1;
                // The fragment is replaced by whatever sticks out on either side, and i steps over
                // those pieces. Cutting 0x1000-0x1fff out of 0x0-0x4fff leaves 0x0-0xfff and
                // 0x2000-0x4fff, with i moved on by two.
                list.erase(list.begin() + i);
                if (f.start < start) {
                    list.insert(list.begin() + i++, {f.start, start - 1});
                }
                if (f.end > end) {
                    list.insert(list.begin() + i++, {end + 1, f.end});
                }
            }
        }
    }
    // Bytes are left over when part of the range was never in this instance's regions or has
    // already been taken from the lists.
    if (remaining) {
        SDK_TRACE_ERR("Could not remove the given address range, remaining size %lu", remaining);
        log_frags();
        SDK_ASSERT(remaining == 0);
    }
}

// "true", "false", "1" or "0"; anything else, or nothing, reads as true.
bool
upg_save_of (const ptree &elem)
{
    std::string v = elem.get<std::string>("upg_save", "true");
    return !(v == "false" || v == "0");
}

void
clear_state (void)
{
    for (auto &by_loc : g_mem_frags_) {
        for (auto &list : by_loc) {
            list.clear();
        }
    }
    g_mem_hole_list_.clear();
    g_issu_failed_region_.clear();
}

}    // namespace

sdk_ret_t
mpartition::upgrade_hitless_offset_regions (const char *dir)
{
    // Each run starts from this instance's layout alone.
    clear_state();
    const std::string path = std::string(dir) + "/mem.json";
    ptree running = read_json_file(path);
    auto a_regions = running.get_child_optional("regions");
    if (!a_regions) {
        SDK_TRACE_ERR("No regions in %s", path.c_str());
        return SDK_RET_ERR;
    }

    for (int32_t i = 0; i < num_regions_; i++) {
        mpartition_region_t &reg = regions_[i];
        // Empty regions own no bytes, and an alias shares those of its base, which would otherwise
        // be added twice.
        if (reg.size == 0 || reg.base_region >= 0) {
            continue;
        }
        if (strcmp(reg.name, "dummy_hole") == 0) {
            reg.issu_check_done = true;
            continue;
        }
        // Regions of kind upgrade are added too, and the last loop places nothing for them, so
        // their bytes are the spare room for the others. With a table at 0x0-0xfff that A still
        // uses and an upgrade region at 0x1000-0x1fff in the same list, the table moves to 0x1000.
        add_range(g_mem_frags_[reg.cached][region_loc(reg)], reg.start_offset,
                  reg.start_offset + reg.size - 1);
    }
    SDK_TRACE_DEBUG("Memory fragments from the new instance (B)");
    log_frags();

    SDK_TRACE_DEBUG("Finding inuse memory regions from %s (A)", path.c_str());
    for (const auto &item : *a_regions) {
        const ptree &elem = item.second;
        const std::string name = elem.get<std::string>("name");
        // The layout keeps the partition file's keys, and there a region
        // without a kind is a configuration table.
        const std::string kind = elem.get<std::string>("kind", "cfgtbl");
        const std::string base = elem.get<std::string>("base_region", "");
        // Skipping an entry of A leaves its range in the free lists, so the new instance may be
        // placed over it. That holds for each of the skips below except the alias, whose bytes are
        // accounted for by its base.
        if (kind == "upgrade") {
            continue;
        }
        // The JSON reader of Boost's property tree keeps a null value as the text "null". Removing
        // an alias's range as well as its base's would trip the assertion in remove_address_range.
        if (!base.empty() && base != "null") {
            SDK_TRACE_DEBUG("Skipping region %s as it is an alias to %s", name.c_str(),
                            base.c_str());
            continue;
        }
        if (name == "dummy_hole" || name == "dummy_pad" || name.starts_with("hole_")) {
            continue;
        }
        if ((kind == "opertbl" || kind == "cfgtbl") && !upg_save_of(elem)) {
            continue;
        }
        const uint64_t offset = std::stoull(elem.get<std::string>("offset"), nullptr, 16);
        const uint64_t size = extract_size(elem.get<std::string>("size"));
        // A range wrapped past the last address would free memory that
        // this instance never had.
        if (!ends_in_memory(offset, size)) {
            SDK_TRACE_ERR("Region %s of %s of %lu bytes at offset 0x%lx ends beyond the memory",
                          name.c_str(), path.c_str(), size, offset);
            return SDK_RET_ERR;
        }
        const uint64_t end = offset + size - 1;
        bool placed_at_a = false;
        // A static region has to stay where the running instance has it. If the offset or size
        // differs, this instance's region is moved to A's offset, and a static region unknown to
        // this instance ends the run with an error.
        if (kind == "static") {
            mpartition_region_t *reg = region(name.c_str());
            if (reg == nullptr) {
                SDK_TRACE_ERR("Static region %s does not exist", name.c_str());
                return SDK_RET_ERR;
            }
            if (reg->start_offset != offset || reg->size != size) {
                SDK_TRACE_WARN("Static region mismatch %s, cur_offset 0x%lx,new_offset 0x%lx, "
                               "cur_size %lu, new_size %lu",
                               name.c_str(), offset, reg->start_offset, size, reg->size);
                const unsigned c = reg->cached, loc = region_loc(*reg);
                if (place_at(g_mem_frags_[c][loc], reg->name, reg->size, reg->align, offset) ==
                    INVALID_MEM_ADDRESS) {
                    log_frags();
                    SDK_TRACE_ERR("Couldn't remap static region %s to the desired location, "
                                  "cache %u, loc %u",
                                  name.c_str(), c, loc);
                    return SDK_RET_ERR;
                }
                reg->start_offset = offset;
                placed_at_a = true;
                SDK_TRACE_DEBUG("Successfully remapped static region %s to the desired "
                                "location, cache %u, loc %u, offset 0x%lx",
                                name.c_str(), c, loc, offset);
            }
            // Keeps the placement loop below from moving the region again.
            reg->issu_check_done = true;
        }
        SDK_TRACE_DEBUG("Region %s in-use, startoffset 0x%lx and size 0x%lx", name.c_str(),
                        offset, size);
        if (!placed_at_a) {
            remove_address_range(offset, end, g_mem_frags_);
        }
    }
    SDK_TRACE_DEBUG("Memory fragments after removing in-use regions from A");
    log_frags();

    // Regions are placed in table order, so the order of regions_ decides who gets the lower
    // ranges. Each placement shrinks the lists that the next one searches.
    for (int32_t i = 0; i < num_regions_; i++) {
        mpartition_region_t &reg = regions_[i];
        if (reg.issu_check_done || reg.kind == MEM_REGION_KIND_UPGRADE) {
            continue;
        }
        // An alias follows its base. The base's offset must be final by now, so it has to come
        // earlier in regions_ unless it was already settled as a static region.
        if (reg.base_region >= 0) {
            reg.start_offset = regions_[reg.base_region].start_offset;
            reg.issu_check_done = true;
            continue;
        }
        if (reg.size == 0) {
            continue;
        }
        const unsigned c = reg.cached;
        const mem_loc_t loc = region_loc(reg);
        const uint64_t old = reg.start_offset;
        uint64_t off = place_first_fit(g_mem_frags_[c][loc], reg.name, reg.size, reg.align);
        // The words of the log line: in place, or moved to the other memory.
        struct {
            const char *what, *from;
        } moved = {"", ""};
        // Only a region marked loc_independent may change between low and high memory, and it
        // keeps its cache class. MEM_LOC_DM takes no part in this exchange.
        if (off == INVALID_MEM_ADDRESS && reg.loc_independent && loc != MEM_LOC_DM) {
            const mem_loc_t other = loc == MEM_LOC_LO ? MEM_LOC_HI : MEM_LOC_LO;
            off = place_first_fit(g_mem_frags_[c][other], reg.name, reg.size, reg.align);
            moved = loc == MEM_LOC_HI ? decltype(moved){"himem ", "from lowmem "}
                                      : decltype(moved){"lowmem ", "from himem "};
        }
        // Regions handled before this one keep their new offsets; the run stops here without
        // undoing them. The saved name ends up in the layout's metadata through update_tree.
        if (off == INVALID_MEM_ADDRESS) {
            reg.start_offset = INVALID_MEM_ADDRESS;
            SDK_TRACE_ERR("Insufficient memory in upgrade reserve for tbl %s, required memory %lu",
                          reg.name, reg.size);
            SDK_TRACE_ERR("Remaining memory fragments");
            log_frags();
            g_issu_failed_region_ = reg.name;
            return SDK_RET_NO_RESOURCE;
        }
        SDK_TRACE_DEBUG("Re-mapping %sregion %s %soffset 0x%lx-0x%lx => 0x%lx-0x%lx, address "
                        "0x%lx-0x%lx => 0x%lx-0x%lx, size 0x%lx",
                        moved.what, reg.name, moved.from, old, old + reg.size, off,
                        off + reg.size, old + HBM_BASE_ADDR, old + reg.size + HBM_BASE_ADDR,
                        off + HBM_BASE_ADDR, off + reg.size + HBM_BASE_ADDR, reg.size);
        reg.start_offset = off;
        reg.issu_check_done = true;
    }
    SDK_TRACE_DEBUG("Memory fragments after allocating to the new instance (B)");
    log_frags();
    return SDK_RET_OK;
}

void
hitless::update_tree (mpartition &mp, ptree &tree)
{
    ptree &regions = tree.get_child("regions");
    size_t nholes = 0;
    for (auto it = regions.begin(); it != regions.end(); ++it) {
        const std::string name = it->second.get<std::string>("name", "");
        // A hole is stored under the name of the region behind it, so its element goes in directly
        // before that region.
        auto hole = std::find_if(g_mem_hole_list_.begin(), g_mem_hole_list_.end(),
                                 [&](const mem_hole_s &h) { return h.name == name; });
        if (hole == g_mem_hole_list_.end()) {
            continue;
        }
        ptree elem;
        // Numbering continues from the instance's own counter, so the new names do not clash with
        // those it has already handed out.
        elem.put("name", strfmt("hole_%u", mp.nholes_++));
        elem.put("offset", strfmt("0x%lx", hole->start));
        elem.put("start", strfmt("0x%llx", (unsigned long long)(hole->start + HBM_BASE_ADDR)));
        // The stored end is exclusive and the written one inclusive. A hole from 0x1100 to 0x2000
        // gets end HBM_BASE_ADDR + 0x1fff and size 3840B.
        elem.put("end", strfmt("0x%llx", (unsigned long long)(hole->end + HBM_BASE_ADDR - 1)));
        elem.put("size", strfmt("%luB", hole->end - hole->start));
        elem.put("kind", "dummy");
        it = regions.insert(it, {"", elem});
        // insert returns the new hole, so this steps back onto the region. Without it the loop
        // would meet the same region again, find the same hole and never finish.
        ++it;
        nholes++;
    }
    // Trips when a recorded hole found no region in the tree, so the tree must list the placed
    // regions under their own names.
    SDK_ASSERT(g_mem_hole_list_.size() == nholes);
    g_mem_hole_list_.clear();

    // Indexed by the cached flag and by mem_loc_t, so the order of the words must follow those
    // values.
    static constexpr const char *cache_types[] = {"un-cached", "cached"};
    static constexpr const char *loc_types[] = {"lo", "high", "dm"};
    ptree remaining;
    for (unsigned c = 0; c < CACHE_CLASSES; c++) {
        for (unsigned loc = 0; loc < MEM_LOC_COUNT; loc++) {
            mem_frags_list_t &list = g_mem_frags_[c][loc];
            if (list.empty()) {
                continue;
            }
            ptree entry, frags;
            entry.put("cache_type", cache_types[c]);
            entry.put("loc_type", loc_types[loc]);
            for (const auto &f : list) {
                ptree frag;
                // Unlike the holes above, fragments are written as plain offsets without
                // HBM_BASE_ADDR, with both ends inclusive and the size in bytes without a unit.
                frag.put("start-addr", strfmt("0x%lx", f.start));
                frag.put("end-addr", strfmt("0x%lx", f.end));
                frag.put("size", strfmt("%lu", f.end - f.start + 1));
                frags.push_back({"", frag});
            }
            entry.add_child("frags", frags);
            remaining.push_back({"", entry});
            // Emptied once written, as the hole list is, so that the next call does not report the
            // same fragments again.
            list.clear();
        }
    }
    if (!remaining.empty()) {
        tree.put_child("memory_frags_remaining", remaining);
    }
    // The name is not cleared here; it is written by each later call too, until the next placement
    // run resets the state.
    if (!g_issu_failed_region_.empty()) {
        tree.put("meta.issu_failed_region", g_issu_failed_region_);
    }
}

void
mpartition::upgrade_hitless_update_json_ (const std::string &path)
{
    ptree tree = read_json_file(path);
    // Adds something only while the saved state is unused: if dump_regions_info ran after the
    // placement, the holes and fragments are already in its file and gone from here.
    hitless::update_tree(*this, tree);
    // The caller gets no result, so a failed write shows only in the trace.
    if (!write_json_file(path, tree)) {
        SDK_TRACE_ERR("Failed to write %s", path.c_str());
    }
}

}    // namespace sdk::platform::utils
