// For the codec tests: a fresh card and chip with the bundled table map,
// and every HBM table of the pipeline placed in card memory, 1 MiB apart.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "chipprog/fresh_chip.hpp"
#include "vamir/p4pd.hpp"

namespace codec_test {

inline std::string
fresh_chip_with_hbm_tables (void)
{
    std::string err = chipprog::fresh_chip(CONF_DIR);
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

// A test on that chip, with a fresh call log.
class chip_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(fresh_chip_with_hbm_tables(), "");
        chipsim::log_start();
    }
    void TearDown() override
    {
        chipsim::reset();
        p4pd_cleanup();
    }

    // The entry writes of the log, in order.
    static std::vector<chipsim::call_s> writes()
    {
        std::vector<chipsim::call_s> out;
        for (chipsim::call_s &c : chipsim::calls()) {
            if (c.call == chipsim::call_e::TABLE_WRITE || c.call == chipsim::call_e::TCAM_WRITE ||
                c.call == chipsim::call_e::HBM_WRITE) {
                out.push_back(std::move(c));
            }
        }
        return out;
    }
};

}    // namespace codec_test
