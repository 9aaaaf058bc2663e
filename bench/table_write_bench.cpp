// Entries encoded and written per second through generic table access, for
// an SRAM index table, an SRAM hash table and the HBM flow table, on the
// simulated chip. "install" builds the key images from the software key
// first; "write" hands over key images built once.
//
// The program works on its own card image (CARDSIM_IMAGE, by default
// table_write_bench.img in TMPDIR or /tmp), which it clears, and reads the
// table map from CONFIG_PATH (by default the bundled configuration).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card_image.hpp"
#include "cardsim/card.hpp"
#include "chipprog/fresh_chip.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "vamir/p4pd.hpp"
#include "vamir/p4pd_records.hpp"

namespace {

struct table_case_s {
    const char *name;
    uint32_t tableid;
    uint32_t entries;    // indexes cycled through
};

const table_case_s cases[] = {
    {"index/lif_mapping", P4TBL_ID_LIF_MAPPING, 1024},
    {"hash/vlan_mapping", P4TBL_ID_VLAN_MAPPING, 4096},
    {"flow/flow", P4TBL_ID_FLOW, 65536},
};

// Records with every byte set, the key changing with the index.
struct records_s {
    std::vector<uint8_t> key, mask, data;

    explicit records_s(uint32_t tableid)
    {
        p4pd_table_properties_t *p = nullptr;
        p4pd_global_table_properties_get(tableid, &p);
        key.assign(p->swkey_size ? p->swkey_size : 1, 0x5A);
        mask.assign(key.size(), 0xFF);
        data.assign(p->sw_action_data_size, 0xA5);
        data[0] = 0;    // the tables' action with fields
    }
    void vary(uint32_t index) { memcpy(key.data(), &index, std::min(key.size(), sizeof(index))); }
};

void
install_entries (benchmark::State &state, const table_case_s &c)
{
    records_s r(c.tableid);
    uint32_t index = 0;
    for (auto _ : state) {
        r.vary(index);
        if (p4pd_global_entry_install(c.tableid, index, r.key.data(), r.mask.data(),
                                      r.data.data()) != P4PD_SUCCESS) {
            state.SkipWithError("install failed");
            break;
        }
        index = (index + 1) % c.entries;
    }
    state.SetItemsProcessed(state.iterations());
}

void
write_entries (benchmark::State &state, const table_case_s &c)
{
    records_s r(c.tableid);
    std::vector<uint8_t> hwkey(P4PD_ENTRY_BUFFER_BYTES, 0), hwkey_y(P4PD_ENTRY_BUFFER_BYTES, 0);
    p4pd_global_hwkey_hwmask_build(c.tableid, r.key.data(), r.mask.data(), hwkey.data(),
                                   hwkey_y.data());
    uint32_t index = 0;
    for (auto _ : state) {
        if (p4pd_global_entry_write(c.tableid, index, hwkey.data(), hwkey_y.data(),
                                    r.data.data(), false) != P4PD_SUCCESS) {
            state.SkipWithError("write failed");
            break;
        }
        index = (index + 1) % c.entries;
    }
    state.SetItemsProcessed(state.iterations());
}

// A cleared card with the table map loaded and the flow table placed in
// card memory.
bool
chip_ready (void)
{
    const char *conf = getenv("CONFIG_PATH");
    std::string err = chipprog::fresh_chip(conf ? conf : CONF_DIR);
    p4pd_table_properties_t *flow = nullptr;
    if (err.empty() && p4pd_global_table_properties_get(P4TBL_ID_FLOW, &flow) == P4PD_SUCCESS) {
        p4pd_global_hbm_table_address_set(P4TBL_ID_FLOW, cardsim::HBM_BASE_ADDR, 0,
                                          P4PD_TABLE_CACHE_NONE);
    }
    if (!err.empty()) {
        fprintf(stderr, "table_write_bench: %s\n", err.c_str());
    }
    return err.empty();
}

}    // namespace

int
main (int argc, char **argv)
{
    use_card_image("table_write_bench.img");
    if (!chip_ready()) {
        return 1;
    }
    for (const table_case_s &c : cases) {
        benchmark::RegisterBenchmark((std::string("install/") + c.name).c_str(), install_entries, c);
        benchmark::RegisterBenchmark((std::string("write/") + c.name).c_str(), write_entries, c);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    p4pd_cleanup();
    return 0;
}
