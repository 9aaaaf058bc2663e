// Building the memory partition from its JSON file, and the lookups.
#include "sdk/platform/utils/mpartition.hpp"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "layout_file.hpp"
#include "sdk/platform/utils/placement.hpp"
#include "sdk/assert.hpp"
#include "sdk/platform.hpp"
#include "sdk/lib/shmmgr/shmmgr.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::utils {

// Set by factory and cleared by destroy; start_addr stops the process while it is null.
mpartition *mpartition::instance_ = nullptr;

namespace {

constexpr uint64_t DM_BASE_ADDR = 0x400000000ull;
// Upper bound on the bytes, alignment included, that regions marked "dm" may take from
// DM_BASE_ADDR on.
constexpr uint64_t DM_WINDOW_SIZE = 4 * 1024 * 1024;
// Used when the environment variable HI_MEM_BASE_ADDR is not set.
constexpr uint64_t HI_MEM_BASE_ADDR_DEFAULT = 0x1000000000ull;
// Low regions listed before "reserved_common" must end at or below this offset, and its size must
// carry the low cursor at least to the end offset below.
constexpr uint64_t MREGION_RSVD_START_OFFSET = 0x4000000;
constexpr uint64_t MREGION_RSVD_END_OFFSET = 0x8000000;
// The region table is allocated once and never grows, so the number of holes needs a cap.
constexpr uint32_t MAX_HOLES = 32;
// Three reserved regions and the holes.
constexpr uint32_t EXTRA_REGION_SLOTS = 3 + MAX_HOLES;

// Given to reserved regions and holes. A region from the file that names no block size gets
// 4294967295 instead, so the two defaults differ.
constexpr uint64_t NO_BLOCK_SIZE = 0xFFFFFFFFFFFFFFFFull;
constexpr uint32_t NO_MAX_ELEMENTS = 0xFFFFFFFF;

// The block of HBM that "reserved_common" stands for.
struct reserved_region_s {
    const char *name;
    uint64_t offset;
    uint64_t size;
};
// The entries adjoin and fill the reserved block exactly: 0x4000000 + 0x2000000 = 0x6000000, +
// 0x1FC0000 = 0x7FC0000, + 0x40000 = 0x8000000, which is MREGION_RSVD_END_OFFSET. A changed size
// must keep this sum.
constexpr reserved_region_s reserved_regions[] = {
    {"pciemgr", 0x4000000, 0x2000000},
    {"mpu-trace", 0x6000000, 0x1FC0000},
    {"memtun", 0x7FC0000, 0x40000},
};

struct pipe_word_s {
    const char *word;
    uint32_t bits;
};
constexpr pipe_word_s pipe_words[] = {
    {"p4ig", MEM_REGION_PIPE_P4IG},
    {"p4eg", MEM_REGION_PIPE_P4EG},
    {"p4plus-txdma", MEM_REGION_PIPE_P4PLUS_TXDMA},
    {"p4plus-rxdma", MEM_REGION_PIPE_P4PLUS_RXDMA},
    {"p4plus-pci", MEM_REGION_PIPE_P4PLUS_PCI},
    {"p4plus-sxdma", MEM_REGION_PIPE_P4PLUS_SXDMA},
    {"p4plus-all", MEM_REGION_PIPE_P4PLUS_ALL},
};

// An empty or unknown word gives no bits and no log line, so a misspelt pipeline name leaves the
// region uncached by it.
uint32_t
pipe_bits (const std::string &word)
{
    for (const auto &p : pipe_words) {
        if (word == p.word) {
            return p.bits;
        }
    }
    return 0;
}

// A missing or unknown kind becomes CFGTBL, which also makes upg_save default to true in
// read_region.
uint32_t
kind_of (const std::string &text)
{
    if (text == "static") {
        return MEM_REGION_KIND_STATIC;
    }
    if (text == "upgrade") {
        return MEM_REGION_KIND_UPGRADE;
    }
    if (text == "opertbl") {
        return MEM_REGION_KIND_OPERTBL;
    }
    if (text == "dummy") {
        return MEM_REGION_KIND_DUMMY;
    }
    return MEM_REGION_KIND_CFGTBL;
}

// Memory use by kind of memory and cache class (0 uncached, 1 cached);
// they only feed log lines, and add up over every build in the process.
struct mem_usage_s {
    // The index is the region's cached flag.
    uint64_t lomem_used[2], lo_himem_used[2], hi_himem_used[2];
    uint64_t issu_mem_reqd[2], lomem_issu_reqd[2], lo_himem_issu_reqd[2], hi_himem_issu_reqd[2];
    uint64_t issu_mem_rsvd[2], lomem_issu_rsvd[2], himem_issu_rsvd[2];
    uint64_t total_lomem_used, total_lo_himem_used, total_hi_himem_used;
};
mem_usage_s g_usage;

}    // namespace

// Multiplies by shifting: "64K" has two digits and shift 10, so it gives 64 << 10 = 65536. A bare
// number without a suffix is refused.
uint64_t
extract_size (const std::string &size_str)
{
    static constexpr struct {
        char suffix;
        unsigned shift;
    } units[] = {{'B', 0}, {'K', 10}, {'M', 20}, {'G', 30}};

    // Wraps for an empty string, but shift then stays 64 and the check below stops the process
    // before the value is used.
    const size_t ndigits = size_str.size() - 1;
    unsigned shift = 64;
    for (const auto &u : units) {
        if (!size_str.empty() && size_str.back() == u.suffix) {
            shift = u.shift;
        }
    }
    // Up to 19 digits fit in 64 bits, so stoull cannot overflow. The first character that is not a
    // digit must be the suffix itself, which rules out signs, spaces and fractions.
    const bool valid_size_string = shift < 64 && ndigits > 0 && ndigits <= 19 &&
                                   size_str.find_first_not_of("0123456789") == ndigits;
    SDK_ASSERT(valid_size_string);
    uint64_t value = std::stoull(size_str.substr(0, ndigits));
    // Shifting back shows lost high bits: "17179869184G" is 2^34 << 30, which becomes 0 and does
    // not return to 2^34.
    const bool size_fits_64_bits = (value << shift) >> shift == value;
    SDK_ASSERT(size_fits_64_bits);
    return value << shift;
}

// One run of region_init: the placement cursors and the table being filled.
class mpartition::builder {
public:
    // Cursors are offsets from HBM_BASE_ADDR, not chip addresses. hi_off_ must stay declared
    // before hi_cursor_, which is initialised from it.
    builder(mpartition &mp, uint64_t hi_mem_base)
        : mp_(mp), hi_off_(hi_mem_base - HBM_BASE_ADDR), hi_cursor_(hi_off_)
    {
    }

    sdk_ret_t add(const ptree &elem);
    // Two regions sharing memory would overwrite each other's contents;
    // only an alias shares its base's.
    sdk_ret_t refuse_overlaps(void) const;
    void finish(void);

private:
    // The first free slot. It is not part of the table until num_regions_ is raised, so a region
    // refused halfway is never seen by look-ups.
    mpartition_region_t &next(void) { return mp_.regions_[mp_.num_regions_]; }
    // The look-ups and the layout file find regions by name, so a name
    // belongs to one region only; only cache markers, which have no memory
    // to look up, repeat.
    bool claim_name(const std::string &name, bool marker = false);
    // Takes the offset as an argument because it is checked before being stored in the region.
    bool fits(const mpartition_region_t &reg, uint64_t offset) const;
    sdk_ret_t add_reserved(const ptree &elem);
    mpartition_region_t &read_region(const ptree &elem, const std::string &name);
    mpartition_region_t *insert_hole(mpartition_region_t &reg, uint64_t from, uint64_t size);
    void count_usage(const mpartition_region_t &reg, uint64_t size);
    void log_region(const mpartition_region_t &reg, const ptree &elem);

    mpartition &mp_;
    uint64_t hi_off_;
    uint64_t lo_cursor_ = 0;
    uint64_t hi_cursor_;
    // Where the next "dm" region may start, as an offset like the other two cursors.
    uint64_t dm_cursor_ = DM_BASE_ADDR - HBM_BASE_ADDR;
    // Carries the state set by the last cache marker over to the elements that follow, so the
    // order of the file matters.
    bool cached_ = false;
    // Turns true once, for the usage figures only; it has no effect on placement.
    bool hi_phase_ = false;
    // Bytes of regions named "dummy_hole", which finish takes off the high memory usage.
    uint64_t dummy_hole_size_ = 0;
    std::unordered_map<std::string, bool> names_;    // the name of a marker?
};

bool
mpartition::builder::claim_name (const std::string &name, bool marker)
{
    // emplace keeps the first entry when the name exists. A repeat then passes only if both the
    // earlier and the new region are markers.
    const auto [claimed, fresh] = names_.emplace(name, marker);
    if (!fresh && !(marker && claimed->second)) {
        SDK_TRACE_ERR("Region %s is named twice in the memory partition", name.c_str());
        return false;
    }
    return true;
}

bool
mpartition::builder::fits (const mpartition_region_t &reg, uint64_t offset) const
{
    if (!ends_in_memory(offset, reg.size)) {
        SDK_TRACE_ERR("Region %s of %lu bytes at offset 0x%lx ends beyond the memory", reg.name,
                      reg.size, offset);
        return false;
    }
    return true;
}

sdk_ret_t
mpartition::builder::add_reserved (const ptree &elem)
{
    // The reserved regions have fixed offsets, so low memory handed out earlier must not reach
    // into them.
    if (lo_cursor_ > MREGION_RSVD_START_OFFSET) {
        SDK_TRACE_ERR("ASSERT FAILURE((offset <= MREGION_RSVD_START_OFFSET))");
        SDK_TRACE_ERR("Invalid MEM Config");
        SDK_ASSERT(lo_cursor_ <= MREGION_RSVD_START_OFFSET);
    }
    for (const auto &r : reserved_regions) {
        if (!claim_name(r.name)) {
            return SDK_RET_ERR;
        }
        // Fields not set here, such as reset and cache_pipe, keep the zeros of the fresh table.
        mpartition_region_t &reg = next();
        strcpy(reg.name, r.name);
        reg.size = r.size;
        reg.start_offset = r.offset;
        reg.kind = MEM_REGION_KIND_STATIC;
        reg.base_region = -1;
        reg.block_size = NO_BLOCK_SIZE;
        reg.block_count = 1;
        reg.max_elements = NO_MAX_ELEMENTS;
        reg.align = 1;
        reg.cached = cached_;
        mp_.num_regions_++;
        g_usage.lomem_used[reg.cached] += reg.size;
        uint64_t start = reg.start_offset + mp_.base_addr_;
        SDK_TRACE_DEBUG("region %s, size %lu, block size %lu, block count %lu, max elems %u, "
                        "reset %u, cpipe %s, start 0x%llx, end 0x%llx",
                        reg.name, reg.size, reg.block_size, reg.block_count, reg.max_elements,
                        reg.reset, "none", (unsigned long long)start,
                        (unsigned long long)(start + reg.size));
    }
    // The size is a 32-bit quantity in the file's format.
    lo_cursor_ = MREGION_RSVD_START_OFFSET +
                 static_cast<uint32_t>(extract_size(elem.get<std::string>("size")));
    // The size in the file must cover the whole block: "64M" is 0x4000000 and puts the cursor
    // exactly on 0x8000000, while a smaller size would let the next low region overlap "memtun".
    if (lo_cursor_ < MREGION_RSVD_END_OFFSET) {
        SDK_TRACE_ERR("ASSERT FAILURE((offset >= MREGION_RSVD_END_OFFSET))");
        SDK_TRACE_ERR("Reserved region overflow");
        SDK_ASSERT(lo_cursor_ >= MREGION_RSVD_END_OFFSET);
    }
    return SDK_RET_OK;
}

// Fills the next free slot from the element but neither places nor counts the region; add does
// both, since that depends on the alias, alignment and offset entries.
mpartition_region_t &
mpartition::builder::read_region (const ptree &elem, const std::string &name)
{
    mpartition_region_t &reg = next();
    // Strictly less, to leave room for the terminating NUL: a name has at most 79 characters.
    SDK_ASSERT(name.size() < MEM_REGION_NAME_MAX_LEN);
    strcpy(reg.name, name.c_str());
    reg.size = extract_size(elem.get<std::string>("size"));
    reg.kind = kind_of(elem.get<std::string>("kind", "null"));
    // A region can name two pipelines, one in each key, and the bits are combined.
    reg.cache_pipe = pipe_bits(elem.get<std::string>("cache", "")) |
                     pipe_bits(elem.get<std::string>("cache1", ""));
    reg.dis_alloc_on_read_llc = pipe_bits(elem.get<std::string>("dis_alloc_on_read_llc", ""));
    reg.reset = elem.get<bool>("reset", false);
    reg.dm = elem.get<bool>("dm", false);
    reg.loc_independent = elem.get<bool>("loc_independent", false);
    reg.mem_hi = elem.get<bool>("mem_hi", false);
    // Other kinds keep upg_save false, whatever the file says.
    if (reg.kind == MEM_REGION_KIND_CFGTBL || reg.kind == MEM_REGION_KIND_OPERTBL) {
        reg.upg_save = elem.get<bool>("upg_save", true);
    }
    reg.block_size = extract_size(elem.get<std::string>("block_size", "4294967295B"));
    reg.block_count = std::stol(elem.get<std::string>("block_count", "1"));
    reg.max_elements =
        static_cast<uint32_t>(extract_size(elem.get<std::string>("max_elements", "4294967295B")));
    // Needs the name and size set above. A marker takes the state it starts, so a start marker is
    // itself cached and an end marker is not.
    cached_ = cache_state_after(reg.name, reg.size, cached_);
    reg.cached = cached_;
    // Memory set aside for an upgrade is counted here as reserved, and add leaves it out of the
    // ordinary usage.
    if (name.find("for_upgrade") != std::string::npos) {
        g_usage.issu_mem_rsvd[reg.cached] += reg.size;
        (reg.mem_hi ? g_usage.himem_issu_rsvd : g_usage.lomem_issu_rsvd)[reg.cached] += reg.size;
    }
    return reg;
}

// Adds a region, together with the alignment bytes in front of it, to the figures of its kind of
// memory. Only log lines depend on the result.
void
mpartition::builder::count_usage (const mpartition_region_t &reg, uint64_t size)
{
    const unsigned c = reg.cached;
    const bool saved = (reg.kind == MEM_REGION_KIND_CFGTBL || reg.kind == MEM_REGION_KIND_OPERTBL) &&
                       reg.upg_save;
    // High memory proper begins with the first "dummy_hole" above the
    // high-memory base; what lies before it in high memory is low-high.
    if (!hi_phase_ && starts_with(reg.name, "dummy_hole") && reg.start_offset > hi_off_) {
        hi_phase_ = true;
        // The hole that opens high memory proper is a gap and not use, so it is left out, as are
        // later dummy holes and the padding below.
        if (reg.mem_hi) {
            return;
        }
    }
    uint64_t *used, *issu_reqd;
    if (!reg.mem_hi) {
        used = g_usage.lomem_used;
        issu_reqd = g_usage.lomem_issu_reqd;
    } else if (!hi_phase_) {
        if (starts_with(reg.name, "dummy_pad")) {
            return;
        }
        used = g_usage.lo_himem_used;
        issu_reqd = g_usage.lo_himem_issu_reqd;
    } else {
        if (starts_with(reg.name, "dummy_hole")) {
            return;
        }
        used = g_usage.hi_himem_used;
        issu_reqd = g_usage.hi_himem_issu_reqd;
    }
    used[c] += size;
    // Regions kept for the running instance also count as memory that an upgrade requires, in
    // total and per kind of memory.
    if (saved) {
        g_usage.issu_mem_reqd[c] += size;
        issu_reqd[c] += size;
    }
}

void
mpartition::builder::log_region (const mpartition_region_t &reg, const ptree &elem)
{
    uint64_t start = reg.start_offset + mp_.base_addr_;
    SDK_TRACE_DEBUG("region %s, kind %s, size %lu, block size %lu, block count %lu, "
                    "max elements %u, reset %u, cpipe %s, offset 0x%lx, start 0x%lx, end 0x%lx",
                    reg.name, elem.get<std::string>("kind", "null").c_str(), reg.size,
                    reg.block_size, reg.block_count, reg.max_elements, reg.reset,
                    elem.get<std::string>("cache", "none").c_str(), reg.start_offset, start,
                    start + reg.size - 1);
}

// Takes one element through reading, name check, placement, optional hole and optional fixed
// offset, and counts the region last. An error return leaves the table with the regions accepted
// so far; region_init then gives up the whole partition.
sdk_ret_t
mpartition::builder::add (const ptree &elem)
{
    std::string name = elem.get<std::string>("name");
    // Not a region itself: it stands for the three fixed ones.
    if (name == "reserved_common") {
        return add_reserved(elem);
    }
    // The record keeps a C string: a NUL would cut the name short of the
    // one the layout file is written with.
    if (name.find('\0') != std::string::npos) {
        SDK_TRACE_ERR("Region name %s... holds a NUL character", name.c_str());
        return SDK_RET_ERR;
    }
    // A pointer and not a reference, because insert_hole may move the region one slot up.
    mpartition_region_t *reg = &read_region(elem, name);
    // Follows read_region because whether a name is a marker depends on the size too.
    if (!claim_name(name, is_cache_marker(reg->name, reg->size))) {
        return SDK_RET_ERR;
    }
    std::string base = elem.get<std::string>("base_region", "null");
    const bool alias = base != "null";
    uint64_t hole = 0;

    if (alias) {
        // Searches the regions counted so far, so a base must be listed before its aliases and a
        // region cannot be its own base.
        int32_t idx = mp_.region_index(base.c_str());
        if (idx < 0) {
            SDK_TRACE_ERR("Unable to find base region %s for the region %s", base.c_str(),
                          name.c_str());
            return SDK_RET_ERR;
        }
        reg->base_region = idx;
        reg->start_offset = mp_.regions_[idx].start_offset;
        // The alias has its own size, which may reach further than its base does. No cursor moves
        // for an alias.
        if (!fits(*reg, reg->start_offset)) {
            return SDK_RET_ERR;
        }
    } else {
        reg->base_region = -1;
        reg->align = extract_size(elem.get<std::string>("align", "1B"));
        // The rounding mask below works for powers of two only. Zero has its own test because
        // is_power_of_two accepts it.
        SDK_ASSERT(reg->align != 0 && is_power_of_two(reg->align));
        // A reference, so that the assignment further down advances the cursor of the chosen
        // memory. "dm" takes precedence over "mem_hi".
        uint64_t &cursor = reg->dm ? dm_cursor_ : reg->mem_hi ? hi_cursor_ : lo_cursor_;
        const uint64_t from = cursor;
        uint64_t aligned;
        // Without the overflow check a wrapped sum could come out as a low offset that is already
        // in use.
        if (__builtin_add_overflow(cursor, reg->align - 1, &aligned)) {
            aligned = INVALID_MEM_ADDRESS;
        }
        // Rounds up: from cursor 0x1100 with align 0x1000, 0x20FF is masked to 0x2000, and the
        // 0xF00 bytes between become a hole.
        aligned &= ~(reg->align - 1);
        if (!fits(*reg, aligned)) {
            return SDK_RET_ERR;
        }
        reg->start_offset = aligned;
        cursor = aligned + reg->size;
        if (reg->dm) {
            // The difference is the number of bytes used since the start of the window; using
            // exactly 4 MiB is allowed.
            SDK_ASSERT(mp_.base_addr_ + dm_cursor_ - mp_.dm_base_addr_ <= DM_WINDOW_SIZE);
        }
        if (aligned != from) {
            hole = aligned - from;
            reg = insert_hole(*reg, from, hole);
            if (reg == nullptr) {
                return SDK_RET_ERR;
            }
        }
    }
    if (name == "dummy_hole" && reg->kind == MEM_REGION_KIND_DUMMY) {
        dummy_hole_size_ += reg->size;
    }
    // Aliases own no memory, dm regions lie in a window of their own, and upgrade regions were
    // counted as reserved in read_region.
    if (!alias && !reg->dm && name.find("for_upgrade") == std::string::npos) {
        count_usage(*reg, reg->size + hole);
    }
    // A fixed offset moves the region but none of the cursors.
    uint64_t offset = std::stoull(elem.get<std::string>("offset", "0x0"), nullptr, 16);
    // Parsed as hexadecimal, with or without "0x". 0 means no fixed offset, so a region cannot be
    // pinned to offset 0 this way. A clash with another region shows up later, in refuse_overlaps.
    if (offset) {
        if (!fits(*reg, offset)) {
            return SDK_RET_ERR;
        }
        reg->start_offset = offset;
    }
    log_region(*reg, elem);
    // From here on region_index finds the region, and next returns the following slot.
    mp_.num_regions_++;
    return SDK_RET_OK;
}

// The bytes that alignment skipped in front of reg become a region of
// their own in reg's slot; returns reg at its new slot, or null when a
// region already has the hole's name.
mpartition_region_t *
mpartition::builder::insert_hole (mpartition_region_t &reg, uint64_t from, uint64_t size)
{
    // Checked before the table is written, since there are slots for MAX_HOLES holes and no more.
    SDK_ASSERT(mp_.nholes_ < MAX_HOLES);
    const std::string name = strfmt("%s%u", "hole_", mp_.nholes_);
    if (!claim_name(name)) {
        return nullptr;
    }
    // The hole keeps what is not overwritten below, such as mem_hi, dm, cached and the base_region
    // of -1, so it belongs to the same memory and cache class as the region it precedes.
    mpartition_region_t &moved = (&reg)[1];
    moved = reg;
    reg.size = size;
    reg.start_offset = from;
    reg.block_size = NO_BLOCK_SIZE;
    reg.block_count = 1;
    reg.max_elements = NO_MAX_ELEMENTS;
    reg.reset = false;
    reg.kind = MEM_REGION_KIND_DUMMY;
    reg.align = 1;
    strcpy(reg.name, name.c_str());
    SDK_TRACE_INFO("Inserting %s, memory region lost by alignment from 0x%lx size %lu", reg.name,
                   from, size);
    mp_.nholes_++;
    // Counts the hole alone; the moved region is counted at the end of add.
    mp_.num_regions_++;
    return &moved;
}

sdk_ret_t
mpartition::builder::refuse_overlaps (void) const
{
    std::vector<const mpartition_region_t *> placed;
    for (int32_t i = 0; i < mp_.num_regions_; i++) {
        const mpartition_region_t &reg = mp_.regions_[i];
        // Aliases share memory by design, and regions of size 0, such as markers, occupy none.
        if (reg.base_region < 0 && reg.size != 0) {
            placed.push_back(&reg);
        }
    }
    // Sorts pointers and leaves the table alone, since base_region holds table indices. In offset
    // order, comparing neighbours is enough: a region that reaches into a later one also reaches
    // into the one directly after it.
    std::sort(placed.begin(), placed.end(),
              [](const mpartition_region_t *a, const mpartition_region_t *b) {
                  return a->start_offset < b->start_offset;
              });
    // Every region ends in memory, so no end wraps.
    for (size_t i = 1; i < placed.size(); i++) {
        const mpartition_region_t &lower = *placed[i - 1], &upper = *placed[i];
        // Ends are exclusive here: a region at 0x1000 of size 0x1000 may be followed by one at
        // 0x2000.
        if (lower.start_offset + lower.size > upper.start_offset) {
            SDK_TRACE_ERR("Region %s at offset 0x%lx overlaps region %s at offset 0x%lx",
                          lower.name, lower.start_offset, upper.name, upper.start_offset);
            return SDK_RET_ERR;
        }
    }
    return SDK_RET_OK;
}

void
mpartition::builder::finish (void)
{
    for (unsigned c = 0; c < 2; c++) {
        g_usage.total_lomem_used += g_usage.lomem_used[c];
        g_usage.total_lo_himem_used += g_usage.lo_himem_used[c];
        g_usage.total_hi_himem_used += g_usage.hi_himem_used[c];
    }
    SDK_TRACE_DEBUG("No. of holes in datapath memory layout %u", mp_.nholes_);
    SDK_TRACE_DEBUG("Region memory low usage %luM,%luK", mib_part(lo_cursor_),
                    kib_part(lo_cursor_));
    // The cursor also moved over the named dummy holes, which are not use: a cursor 0x300000 past
    // the base with 0x100000 bytes of such holes gives 2M.
    uint64_t hi_used = hi_cursor_ == hi_off_ ? 0 : hi_cursor_ - hi_off_ - dummy_hole_size_;
    SDK_TRACE_DEBUG("Region Memory Hi Usage %luM,%luK", mib_part(hi_used), kib_part(hi_used));
}

// A linear search for the exact name. For a repeated cache marker it gives the first one.
int32_t
mpartition::region_index (const char *name) const
{
    for (int32_t i = 0; i < num_regions_; i++) {
        if (strcmp(regions_[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Reads the file, fills the table in file order and checks the result. On an error or an exception
// it cleans up nothing itself; init releases the object and its table.
sdk_ret_t
mpartition::region_init (const char *mpart_json_file, sdk::lib::shmmgr *mmgr)
{
    ptree tree = read_json_file(mpart_json_file);
    auto regions = tree.get_child_optional("regions");
    if (!regions || regions->empty()) {
        SDK_TRACE_ERR("No regions in memory partition file %s", mpart_json_file);
        return SDK_RET_ERR;
    }
    const char *env = getenv("HI_MEM_BASE_ADDR");
    // Base 0 lets the variable be decimal, or hexadecimal with "0x".
    uint64_t hi_mem_base = env ? strtoull(env, nullptr, 0) : HI_MEM_BASE_ADDR_DEFAULT;
    SDK_TRACE_DEBUG("hi_mem_base_addr is 0x%lx", hi_mem_base);
    base_addr_ = HBM_BASE_ADDR;
    dm_base_addr_ = DM_BASE_ADDR;
    mmgr_ = mmgr;

    // One slot per element plus the extra ones covers the worst case, so pointers into the table
    // stay valid during the build. The zeroing matters: the builder sets only some of the fields.
    regions_ = static_cast<mpartition_region_t *>(
        calloc(regions->size() + EXTRA_REGION_SLOTS, sizeof(mpartition_region_t)));
    if (regions_ == nullptr) {
        return SDK_RET_OOM;
    }
    builder b(*this, hi_mem_base);
    for (const auto &elem : *regions) {
        sdk_ret_t ret = b.add(elem.second);
        if (ret != SDK_RET_OK) {
            return ret;
        }
    }
    // Must wait until every element is placed, as a fixed offset may land on a region listed
    // later.
    sdk_ret_t ret = b.refuse_overlaps();
    if (ret != SDK_RET_OK) {
        return ret;
    }
    b.finish();
    mpart_file_ = mpart_json_file;
    dump_mem_usage_();
    return SDK_RET_OK;
}

void
mpartition::dump_mem_usage_ (void)
{
    const mem_usage_s &u = g_usage;
    // Splits a byte count for "%luM,%luK": 0x180000 gives 1 and 512.
    auto parts = [](uint64_t v) { return std::make_pair(mib_part(v), kib_part(v)); };
    auto [lo_m, lo_k] = parts(u.total_lomem_used);
    auto [lh_m, lh_k] = parts(u.total_lo_himem_used);
    auto [hh_m, hh_k] = parts(u.total_hi_himem_used);
    auto [th_m, th_k] = parts(u.total_lo_himem_used + u.total_hi_himem_used);
    auto [t_m, t_k] = parts(u.total_lomem_used + u.total_lo_himem_used + u.total_hi_himem_used);
    SDK_TRACE_DEBUG("Low mem usage %luM,%luK, Low-high mem usage %luM,%luK, High-high mem usage "
                    "%luM,%luK, Total high mem usage  %luM,%luK, Total mem usage %luM,%luK",
                    lo_m, lo_k, lh_m, lh_k, hh_m, hh_k, th_m, th_k, t_m, t_k);
    static constexpr const char *classes[] = {"Uncached", "Cached"};
    for (unsigned c = 0; c < 2; c++) {
        auto [l_m, l_k] = parts(u.lomem_used[c]);
        auto [a_m, a_k] = parts(u.lo_himem_used[c]);
        auto [b_m, b_k] = parts(u.hi_himem_used[c]);
        auto [h_m, h_k] = parts(u.lo_himem_used[c] + u.hi_himem_used[c]);
        auto [s_m, s_k] = parts(u.lomem_used[c] + u.lo_himem_used[c] + u.hi_himem_used[c]);
        SDK_TRACE_DEBUG("%s mem usage - Low mem %luM,%luK, Low-high mem %luM,%luK, High-high mem "
                        "%luM,%luK, Total high mem %luM,%luK, Total uncached mem usage %luM,%luK",
                        classes[c], l_m, l_k, a_m, a_k, b_m, b_k, h_m, h_k, s_m, s_k);
    }
    static constexpr const char *issu_classes[] = {"uncached", "cached"};
    for (unsigned c = 0; c < 2; c++) {
        SDK_TRACE_DEBUG("ISSU %s memory reserved %luM,%luK, required %luM,%luK", issu_classes[c],
                        mib_part(u.issu_mem_rsvd[c]), kib_part(u.issu_mem_rsvd[c]),
                        mib_part(u.issu_mem_reqd[c]), kib_part(u.issu_mem_reqd[c]));
    }
}

mpartition *
mpartition::init (const char *mpart_json_file, sdk::lib::shmmgr *mmgr)
{
    mpartition *mp = place_object<mpartition>(mmgr);
    if (mp == nullptr) {
        SDK_TRACE_ERR("Failed to create mpartition instance");
        return nullptr;
    }
    // Set before region_init, which may throw before it stores the value itself; release needs it
    // to return the object to where it came from.
    mp->mmgr_ = mmgr;
    sdk_ret_t ret;
    try {
        ret = mp->region_init(mpart_json_file, mmgr);
    } catch (...) {
        // The JSON library and the number parsing raise exceptions, so the half-built object is
        // released before the error goes on to the caller.
        release(mp);
        throw;
    }
    if (ret != SDK_RET_OK) {
        SDK_TRACE_ERR("Failed to initialise memory partition from %s, err %u", mpart_json_file,
                      ret);
        release(mp);
        return nullptr;
    }
    return mp;
}

void
mpartition::release (mpartition *mp)
{
    ::free(mp->regions_);
    // The table was freed separately because it comes from calloc even when the object lies in a
    // managed area. mmgr_ is read as an argument, before the object is destroyed.
    release_object(mp, mp->mmgr_);
}

mpartition *
mpartition::factory (const char *mpart_json_file, sdk::lib::shmmgr *mmgr)
{
    // After a failed build the instance stays null, so a later call tries again with its own
    // arguments.
    if (instance_ == nullptr) {
        instance_ = init(mpart_json_file, mmgr);
    }
    return instance_;
}

void
mpartition::destroy (mpartition *mpart)
{
    // With no instance left, nothing is released, so destroying the same partition a second time
    // has no effect.
    if (mpart == nullptr || instance_ == nullptr) {
        return;
    }
    release(mpart);
    if (mpart == instance_) {
        instance_ = nullptr;
    }
}

// Points into the live table: changes made through it are seen by later look-ups, and it dangles
// after destroy.
mpartition_region_t *
mpartition::region (const char *name)
{
    int32_t idx = region_index(name);
    return idx < 0 ? nullptr : &regions_[idx];
}

uint64_t
mpartition::start_offset (const char *name, uint64_t *size)
{
    const mpartition_region_t *reg = region(name);
    // A region without bytes is treated like an unknown one, since it has no address to give.
    if (reg == nullptr || reg->size == 0) {
        if (size) {
            *size = 0;
        }
        return INVALID_MEM_ADDRESS;
    }
    if (size) {
        *size = reg->size;
    }
    return reg->start_offset;
}

uint64_t
mpartition::start_addr (const char *name, uint64_t *size)
{
    if (instance_ == nullptr) {
        SDK_TRACE_ERR("memory partition is not initialised.");
        SDK_ASSERT(instance_ != nullptr);
    }
    uint64_t offset = start_offset(name, size);
    // The invalid marker is passed on as it is; adding the base would wrap it into an
    // ordinary-looking address.
    return offset == INVALID_MEM_ADDRESS ? offset : offset + base_addr_;
}

uint64_t
mpartition::size (const char *name)
{
    return field_of(name, &mpartition_region_t::size);
}

uint64_t
mpartition::block_size (const char *name)
{
    return field_of(name, &mpartition_region_t::block_size);
}

uint64_t
mpartition::block_count (const char *name)
{
    return field_of(name, &mpartition_region_t::block_count);
}

uint32_t
mpartition::max_elements (const char *name)
{
    return field_of(name, &mpartition_region_t::max_elements);
}

// Table order decides when regions share memory: an address held by both an alias and its base
// gives the base, which stands earlier. Regions of size 0 never match.
mpartition_region_t *
mpartition::region_by_address (uint64_t addr)
{
    for (int32_t i = 0; i < num_regions_; i++) {
        uint64_t start = regions_[i].start_offset + base_addr_;
        if (start <= addr && addr < start + regions_[i].size) {
            return &regions_[i];
        }
    }
    return nullptr;
}

void
mpartition::walk (region_walk_cb_t cb, void *ctxt)
{
    for (int32_t i = 0; i < num_regions_; i++) {
        // The callback gets the table entry itself and not a copy, so what it changes stays
        // changed.
        if (cb(&regions_[i], ctxt)) {
            return;
        }
    }
}

}    // namespace sdk::platform::utils
