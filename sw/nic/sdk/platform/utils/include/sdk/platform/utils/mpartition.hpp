// The memory partition: the card's HBM divided into named regions by a
// partition JSON file, with lookups by name and by chip address, and the
// resolved layout "mem.json" that the next instance of the software reads.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {
class shmmgr;
}

namespace sdk::platform::utils {

constexpr uint64_t INVALID_MEM_ADDRESS = 0xFFFFFFFFFFFFFFFFull;
constexpr uint32_t MEM_REGION_NAME_MAX_LEN = 80;

enum mpartition_region_kind_t : uint32_t {
    MEM_REGION_KIND_CFGTBL = 0,
    MEM_REGION_KIND_OPERTBL = 1,
    MEM_REGION_KIND_STATIC = 2,
    MEM_REGION_KIND_DUMMY = 3,
    MEM_REGION_KIND_UPGRADE = 4,
};

// Pipelines that cache a region, as bits.
enum mpartition_pipe_t : uint32_t {
    MEM_REGION_PIPE_P4IG = 1,
    MEM_REGION_PIPE_P4EG = 2,
    MEM_REGION_PIPE_P4PLUS_TXDMA = 4,
    MEM_REGION_PIPE_P4PLUS_RXDMA = 8,
    MEM_REGION_PIPE_P4PLUS_PCI = 16,
    MEM_REGION_PIPE_P4PLUS_SXDMA = 32,
    MEM_REGION_PIPE_P4PLUS_ALL = 60,
};

typedef struct mpartition_region_s {
    char name[MEM_REGION_NAME_MAX_LEN];
    uint64_t size;
    uint64_t block_size;
    uint64_t block_count;
    uint32_t max_elements;
    uint64_t start_offset;            // HBM offset of the first byte
    uint32_t cache_pipe;              // mpartition_pipe_t bits
    bool reset;
    int32_t base_region;              // index of the aliased region, -1 for none
    uint32_t kind;                    // mpartition_region_kind_t
    bool issu_check_done;             // settled by the hitless re-placement
    bool mem_hi;                      // placed in high memory
    uint32_t dis_alloc_on_read_llc;   // mpartition_pipe_t bits
    uint64_t align;
    bool upg_save;                    // kept for the running instance in an upgrade
    bool dm;                          // placed in the dm window
    bool loc_independent;             // may move between low and high memory
    bool cached;                      // between cache start and end markers
} mpartition_region_t;

// A size string: decimal digits and one of B, K, M, G. Anything else stops
// the process.
uint64_t extract_size(const std::string &size_str);

class mpartition {
public:
    using region_walk_cb_t = bool (*)(mpartition_region_t *reg, void *ctxt);

    // Builds the process's partition from the file, the object placed in
    // the managed area when one is given. Later calls return the first
    // partition and ignore their arguments. Null (after a log line) when
    // the file has no regions, a region names an unknown base region, two
    // regions share a name (but for repeated cache markers) or (but for an
    // alias) memory, a name holds a
    // NUL or a region ends beyond the chip's address space; an unreadable
    // or malformed file raises the JSON library's error.
    //
    // The region table always lives in this process's heap: an object
    // placed in a managed area serves this process only, and any other
    // process builds its own partition from the file.
    static mpartition *factory(const char *mpart_json_file, sdk::lib::shmmgr *mmgr = nullptr);
    static mpartition *get_instance(void) { return instance_; }
    static void destroy(mpartition *mpart);

    mpartition_region_t *region(const char *name);
    // For a name that no region has, or a region of size 0:
    // INVALID_MEM_ADDRESS, and 0 through size.
    uint64_t start_offset(const char *name, uint64_t *size = nullptr);
    uint64_t start_addr(const char *name, uint64_t *size = nullptr);
    uint64_t size(const char *name);
    uint64_t block_size(const char *name);
    uint64_t block_count(const char *name);
    uint32_t max_elements(const char *name);
    // The first region holding the chip address (its end is exclusive).
    mpartition_region_t *region_by_address(uint64_t addr);
    // Calls cb on each region in table order until it returns true.
    void walk(region_walk_cb_t cb, void *ctxt);

    // Writes the resolved layout "mem.json" in dir (made when missing)
    // through "mem.json.tmp" and a rename, so that a failure never leaves
    // a partial file.
    sdk::sdk_ret_t dump_regions_info(const char *dir);

    // Moves this partition's regions around the memory that the running
    // instance, whose "mem.json" is in dir, still uses.
    sdk::sdk_ret_t upgrade_hitless_offset_regions(const char *dir);

    uint32_t num_regions(void) const { return static_cast<uint32_t>(num_regions_); }
    uint64_t base_addr(void) const { return base_addr_; }
    uint32_t num_holes(void) const { return nholes_; }
    const std::string &path(void) const { return mpart_file_; }

private:
    mpartition() = default;
    ~mpartition() = default;
    template <typename T> friend T *place_object(sdk::lib::shmmgr *);
    template <typename T> friend void release_object(T *, sdk::lib::shmmgr *);
    static mpartition *init(const char *mpart_json_file, sdk::lib::shmmgr *mmgr);
    static void release(mpartition *mpart);
    int32_t region_index(const char *name) const;
    // A field of the named region, 0 for a name that no region has.
    template <typename T> T field_of(const char *name, T mpartition_region_t::*field)
    {
        const mpartition_region_t *reg = region(name);
        return reg ? reg->*field : 0;
    }
    sdk::sdk_ret_t region_init(const char *mpart_json_file, sdk::lib::shmmgr *mmgr);
    void dump_mem_usage_(void);
    // Adds the hitless re-placement's holes, remaining free memory and
    // failed region to a layout file written by dump_regions_info.
    void upgrade_hitless_update_json_(const std::string &path);

    class builder;
    friend class builder;
    friend class hitless;

    mpartition_region_t *regions_ = nullptr;
    sdk::lib::shmmgr *mmgr_ = nullptr;
    int32_t num_regions_ = 0;
    uint64_t base_addr_ = 0;
    uint64_t dm_base_addr_ = 0;
    std::string mpart_file_;
    uint32_t nholes_ = 0;

    static mpartition *instance_;
};

}    // namespace sdk::platform::utils
