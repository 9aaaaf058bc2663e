// Reading and writing the library's JSON files, and the pieces of the
// resolved layout that more than one file of the library writes.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/platform.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace sdk::platform::utils {

using ptree = boost::property_tree::ptree;

// Raises the JSON library's error for a missing or malformed file.
ptree read_json_file(const std::string &path);

// Writes the tree pretty-printed and flushed to the disk; false (with
// errno set) on failure.
bool write_json_file(const std::string &path, const ptree &tree);

// printf into a string.
[[gnu::format(printf, 1, 2)]] std::string strfmt(const char *fmt, ...);

// Size of a byte count as "%luM,%luK" parts.
constexpr uint64_t mib_part (uint64_t v) { return v >> 20; }
constexpr uint64_t kib_part (uint64_t v) { return (v >> 10) & 0x3FF; }

inline bool
is_power_of_two (uint64_t v)
{
    return (v & (v - 1)) == 0;
}

inline bool
starts_with (const char *s, const char *prefix)
{
    return std::string_view(s).starts_with(prefix);
}

// The region [offset, offset + size) of card memory ends within the chip's
// address space, whose last address stays INVALID_MEM_ADDRESS.
inline bool
ends_in_memory (uint64_t offset, uint64_t size)
{
    uint64_t start, end;
    return !__builtin_add_overflow(sdk::platform::HBM_BASE_ADDR, offset, &start) &&
           !__builtin_add_overflow(start, size, &end) && end <= INVALID_MEM_ADDRESS;
}

// A cache start or end marker: a region of no bytes named "cache_start",
// "cache_end", "mem_hi_cache_start" or "mem_hi_cache_end". A partition
// repeats markers to mark several cached ranges.
bool is_cache_marker(const char *name, uint64_t size);
// A marker changes the cached state of the regions that follow; returns
// the state after reg.
bool cache_state_after(const char *name, uint64_t size, bool cached);

// The location of a region: the fragment list it draws from.
enum mem_loc_t : uint32_t {
    MEM_LOC_LO = 0,
    MEM_LOC_HI = 1,
    MEM_LOC_DM = 2,
    MEM_LOC_COUNT = 3,
};

inline mem_loc_t
region_loc (const mpartition_region_t &reg)
{
    return reg.dm ? MEM_LOC_DM : reg.mem_hi ? MEM_LOC_HI : MEM_LOC_LO;
}

// A complete layout element: name, offset, start, end, size, kind and,
// when given, issu_check_done.
ptree layout_element(const char *name, uint64_t start_offset, uint64_t size, uint32_t kind,
                     std::optional<bool> issu_check_done);

}    // namespace sdk::platform::utils
