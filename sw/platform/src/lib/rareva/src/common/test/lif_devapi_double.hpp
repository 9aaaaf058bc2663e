// The device API as a LIF sees it in tests: the LIF calls logged with their
// arguments (hardware LIF id first) and failable once by name.
#pragma once

#include <cstdio>
#include <string>

#include "devapi_double.hpp"

namespace devemu_test {

// Stands in for the device API under a LIF: each override turns its arguments into one
// comma-separated text and hands it to record() together with the call's own name. Whatever
// record() returns becomes the status the LIF sees. No override changes the structures it is
// given, so a test judges a LIF by the logged text and by how it takes the status.
class lif_devapi_double : public devapi_double {
public:
    // Only the id and the state go into the text; the other fields of info leave no trace for a
    // test to compare.
    sdk_ret_t lif_create(lif_info_s *info) override {
        return record("lif_create", std::to_string(info->lif_id) + ", " +
                                        std::to_string(info->lif_state));
    }
    sdk_ret_t lif_init(lif_info_s *info) override {
        return record("lif_init", std::to_string(info->lif_id));
    }
    sdk_ret_t lif_reset(uint32_t lif_id) override {
        return record("lif_reset", std::to_string(lif_id));
    }
    sdk_ret_t lif_upd_name(uint32_t lif_id, std::string name) override {
        return record("lif_upd_name", std::to_string(lif_id) + ", " + name);
    }
    sdk_ret_t lif_upd_state(uint32_t lif_id, sdk::types::lif_state_e state) override {
        return record("lif_upd_state", std::to_string(lif_id) + ", " + std::to_string(state));
    }
    sdk_ret_t lif_upd_station_mac(uint32_t lif_id, uint8_t *mac) override {
        // Six two-digit groups and five colons make 17 characters, and the eighteenth holds the
        // terminating zero. mac must point at six readable bytes.
        char text[18];
        snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                 mac[3], mac[4], mac[5]);
        return record("lif_upd_station_mac", std::to_string(lif_id) + ", " + text);
    }
    sdk_ret_t lif_upd_max_tx_rate(uint32_t lif_id, uint64_t rate, uint64_t burst) override {
        return record("lif_upd_max_tx_rate", std::to_string(lif_id) + ", " +
                                                 std::to_string(rate) + ", " +
                                                 std::to_string(burst));
    }
    sdk_ret_t eth_dev_admin_status_update(uint32_t lif_id,
                                          sdk::types::lif_state_e state) override {
        return record("eth_dev_admin_status_update",
                      std::to_string(lif_id) + ", " + std::to_string(state));
    }
};

}    // namespace devemu_test
