// For the codec tests: a fresh card and chip with the bundled table map,
// and every HBM table of the pipeline placed in card memory, 1 MiB apart.
#pragma once

#include <string>

#include "cardsim/card.hpp"
#include "chipsim/fresh_chip.hpp"
#include "vamir/p4pd.hpp"

namespace codec_test {

inline std::string
fresh_chip_with_hbm_tables (void)
{
    std::string err = chipsim::fresh_chip(CONF_DIR);
    for (uint32_t id = P4TBL_ID_TBLMIN; err.empty() && id < P4TBL_ID_TBLMAX; id++) {
        p4pd_table_properties_t *p = nullptr;
        if (p4pd_table_properties_get(id, &p) != P4PD_SUCCESS) {
            return "no properties of table " + std::to_string(id);
        }
        if (p->has_hbm) {
            p->hbm_table_address = cardsim::HBM_BASE_ADDR + 0x100000ull * id;
        }
    }
    return err;
}

}    // namespace codec_test
