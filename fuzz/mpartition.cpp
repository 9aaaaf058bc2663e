// The memory partition: the input as the partition file. A partition that
// factory accepts answers the look-ups of every region, keeps its regions
// in memory and apart (but for aliases, which share their base's memory),
// and writes a layout file that holds exactly its region table. A bad file
// ends in the JSON reader's or a conversion's error, a refusal or an
// assertion.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "card_memory_checks.hpp"
#include "fuzz/support.hpp"
#include "sdk/platform.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

using boost::property_tree::ptree;
using sdk::platform::HBM_BASE_ADDR;
using namespace sdk::platform::utils;
using fuzz::expect;

// Zero-size cache markers are the only regions whose names repeat; a
// name's look-ups answer its first region.
bool
cache_marker (const mpartition_region_t &reg)
{
    static const std::set<std::string> names = {"cache_start", "cache_end",
                                                 "mem_hi_cache_start", "mem_hi_cache_end"};
    return reg.size == 0 && names.count(reg.name) != 0;
}

void
check_lookups (mpartition &mp, const std::vector<mpartition_region_t *> &all)
{
    for (const mpartition_region_t *each : all) {
        const mpartition_region_t &reg = *each;
        const mpartition_region_t *named = mp.region(reg.name);
        expect(named == &reg || (cache_marker(reg) && named < &reg && cache_marker(*named)));
        expect(mp.size(reg.name) == reg.size && mp.block_size(reg.name) == reg.block_size &&
               mp.block_count(reg.name) == reg.block_count &&
               mp.max_elements(reg.name) == reg.max_elements);
        uint64_t size = 1;
        const uint64_t addr = mp.start_addr(reg.name, &size);
        if (reg.size == 0) {
            expect(addr == INVALID_MEM_ADDRESS && size == 0);
            continue;
        }
        expect(addr == reg.start_offset + HBM_BASE_ADDR && size == reg.size);
        // The first region holding the address: this one, or an earlier one
        // that shares its memory as an alias or its base.
        for (uint64_t at : {addr, addr + reg.size - 1}) {
            const mpartition_region_t *holder = mp.region_by_address(at);
            expect(holder != nullptr && holder <= &reg);
            expect(holder->start_offset + HBM_BASE_ADDR <= at &&
                   at - holder->start_offset - HBM_BASE_ADDR < holder->size);
        }
    }
}

// Every region lies in memory; those that are not aliases lie apart (an
// alias shares its base's memory).
void
check_placement (const std::vector<mpartition_region_t *> &all)
{
    std::vector<const mpartition_region_t *> placed;
    for (const mpartition_region_t *reg : all) {
        fuzz::expect_in_memory_and_apart({reg});
        if (reg->base_region < 0 && reg->size != 0) {
            placed.push_back(reg);
        }
    }
    fuzz::expect_in_memory_and_apart(placed);
}

// Every element of the layout file is a region of the table, at its place
// and of its size, and every region has one element.
void
check_layout (mpartition &mp, const std::vector<mpartition_region_t *> &all)
{
    const std::string dir = fuzz::scratch_dir() + "/layout";
    expect(mp.dump_regions_info(dir.c_str()) == sdk::SDK_RET_OK);
    ptree layout;
    boost::property_tree::read_json(dir + "/mem.json", layout);
    std::set<std::string> seen;
    size_t elements = 0;
    for (const auto &elem : layout.get_child("regions")) {
        const std::string name = elem.second.get<std::string>("name");
        const mpartition_region_t *reg = mp.region(name.c_str());
        expect(reg != nullptr && name == reg->name);
        expect(seen.insert(name).second || cache_marker(*reg));
        elements++;
        expect(std::stoull(elem.second.get<std::string>("offset"), nullptr, 16) ==
               reg->start_offset);
        expect(extract_size(elem.second.get<std::string>("size")) == reg->size);
    }
    expect(elements == all.size());
}

void
check_partition (const std::string &path)
{
    mpartition *mp;
    try {
        mp = mpartition::factory(path.c_str());
    } catch (const std::exception &) {
        return;
    }
    if (mp == nullptr) {
        return;
    }
    // From here on, an assertion is a fault.
    sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
    const std::vector<mpartition_region_t *> all = fuzz::regions_of(*mp);
    check_lookups(*mp, all);
    check_placement(all);
    check_layout(*mp, all);
    mpartition::destroy(mp);
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    const std::string path = fuzz::scratch_file(data, size, "hbm_mem.json");
    // A bad size string or alignment, too many holes and the other fatal
    // configurations stop the process by assertion.
    fuzz::run_isolated([&] { check_partition(path); });
    return 0;
}
