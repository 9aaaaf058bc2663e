// The hitless re-placement: the input as the running instance's layout
// "mem.json", around which a fixed new partition moves its regions. The
// regions it places lie in memory and apart, aliases follow their bases,
// and the new layout file is written. A bad layout ends in the JSON
// reader's or a conversion's error, a refusal or an assertion (an in-use
// range that the new partition does not hold).
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "card_memory_checks.hpp"
#include "fuzz/support.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

using namespace sdk::platform::utils;
using fuzz::expect;

// Static, saved, unsaved and aliased tables, upgrade reserves in each
// cache class and memory, a dm region, a location-independent high-memory
// region and the high-memory placeholder.
constexpr char NEW_PARTITION[] = R"({"meta": {}, "regions": [
    {"name": "st", "size": "4K", "kind": "static"},
    {"name": "tbl", "size": "8K"},
    {"name": "nosave", "size": "4K", "upg_save": false, "align": "16K"},
    {"name": "tbl_alias", "size": "4K", "base_region": "tbl"},
    {"name": "tbl_for_upgrade", "size": "64K", "kind": "upgrade"},
    {"name": "cache_start", "size": "0B"},
    {"name": "cached", "size": "8K", "kind": "opertbl"},
    {"name": "cached_for_upgrade", "size": "16K", "kind": "upgrade"},
    {"name": "cache_end", "size": "0B"},
    {"name": "dm_ts", "size": "4K", "dm": true},
    {"name": "hi", "size": "8K", "mem_hi": true, "loc_independent": true, "align": "8K"},
    {"name": "dummy_hole", "size": "4K", "kind": "dummy", "mem_hi": true},
    {"name": "hi_for_upgrade", "size": "32K", "kind": "upgrade", "mem_hi": true}]})";

// Built once; each input's child process re-places its own copy.
mpartition &
new_partition (void)
{
    static mpartition *mp = [] {
        const std::string path = fuzz::scratch_dir() + "/hbm_mem.json";
        std::ofstream(path) << NEW_PARTITION;
        mkdir((fuzz::scratch_dir() + "/running").c_str(), 0755);
        sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
        mpartition *built = mpartition::factory(path.c_str());
        expect(built != nullptr);
        return built;
    }();
    return *mp;
}

void
check_placed (mpartition &mp)
{
    const std::vector<mpartition_region_t *> all = fuzz::regions_of(mp);
    std::vector<const mpartition_region_t *> placed;
    for (const mpartition_region_t *reg : all) {
        if (reg->base_region >= 0) {
            expect(reg->start_offset == all[reg->base_region]->start_offset);
        } else if (reg->issu_check_done && reg->kind != MEM_REGION_KIND_UPGRADE &&
                   reg->size != 0) {
            placed.push_back(reg);
        }
    }
    fuzz::expect_in_memory_and_apart(placed);
}

void
replace_around (const std::string &running_dir)
{
    mpartition &mp = new_partition();
    sdk::sdk_ret_t ret;
    try {
        ret = mp.upgrade_hitless_offset_regions(running_dir.c_str());
    } catch (const std::exception &) {
        return;
    }
    // From here on, an assertion is a fault.
    sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
    if (ret == sdk::SDK_RET_OK) {
        check_placed(mp);
    }
    const std::string new_dir = fuzz::scratch_dir() + "/new";
    expect(mp.dump_regions_info(new_dir.c_str()) == sdk::SDK_RET_OK);
    boost::property_tree::ptree layout;
    boost::property_tree::read_json(new_dir + "/mem.json", layout);
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    new_partition();
    const std::string running_dir = fuzz::scratch_dir() + "/running";
    fuzz::scratch_file(data, size, "running/mem.json");
    fuzz::run_isolated([&] { replace_around(running_dir); });
    return 0;
}
