// The table maps: the input as the P4 pipeline's map and as each DMA
// program's. Every record of a map that loads can be read; a bad one
// raises the JSON reader's error and leaves no map loaded.
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <cstdlib>

#include "fuzz/support.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/p4/p4_table_owners.hpp"

namespace {

struct program_s {
    p4pd_error_t (*init)(p4pd_cfg_t *);
    p4pd_error_t (*properties_get)(uint32_t, p4pd_table_properties_t **);
    uint32_t (*tableid_max)(void);
    void (*cleanup)(void);
};

const program_s PROGRAMS[] = {
    {p4pd_init, p4pd_table_properties_get, p4pd_tableid_max_get, p4pd_cleanup},
    {p4pluspd_rxdma_init, p4pluspd_rxdma_table_properties_get, p4pd_rxdma_tableid_max_get,
     p4pluspd_rxdma_cleanup},
    {p4pluspd_txdma_init, p4pluspd_txdma_table_properties_get, p4pd_txdma_tableid_max_get,
     p4pluspd_txdma_cleanup},
    {p4pluspd_sxdma_init, p4pluspd_sxdma_table_properties_get, p4pd_sxdma_tableid_max_get,
     p4pluspd_sxdma_cleanup},
};

void
load (const program_s &program, const std::string &dir)
{
    p4pd_cfg_t cfg = {"map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma", dir.c_str()};
    p4pd_error_t rv;
    try {
        rv = program.init(&cfg);
    } catch (const boost::property_tree::ptree_error &) {
        p4pd_table_properties_t *props = nullptr;
        if (program.properties_get(1, &props) == P4PD_SUCCESS) {
            abort();    // a map that failed halfway must not look loaded
        }
        return;
    }
    if (rv == P4PD_SUCCESS) {
        // Every record of a loaded map can be read.
        for (uint32_t id = 0; id < program.tableid_max(); id++) {
            p4pd_table_properties_t *props = nullptr;
            if (program.properties_get(id, &props) == P4PD_SUCCESS && props == nullptr) {
                abort();
            }
        }
    }
    program.cleanup();
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    fuzz::scratch_file(data, size, "map.json");
    for (const program_s &program : PROGRAMS) {
        load(program, fuzz::scratch_dir());
    }
    return 0;
}
