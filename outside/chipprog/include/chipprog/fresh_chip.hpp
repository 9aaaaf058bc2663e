// For tests that program tables: a cleared card, a simulated chip without
// log, failures, chosen program counters or held readings, and the table
// map of the configuration directory loaded.
#pragma once

#include <string>

#include "cardsim/card.hpp"
#include "chipprog/pipeline_readings.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/lib/p4/p4_api.hpp"

namespace chipprog {

// "" on success, else what failed.
inline std::string
fresh_chip (const char *conf_dir)
{
    cardsim::card *card = cardsim::card::instance();
    std::string err;
    if (card == nullptr) {
        return "no card image";
    }
    if (!card->reset(err)) {
        return err;
    }
    chipsim::reset();
    chip_state_clear();
    p4pd_cfg_t cfg = {"vamir/p4_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                      conf_dir};
    return p4pd_init(&cfg) == P4PD_SUCCESS ? "" : "table map not loaded";
}

}    // namespace chipprog
