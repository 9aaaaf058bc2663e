// The device API as the device's commands see it in tests: the LIF calls
// of lif_devapi_double, the LIF initialisation and limits, the ports of
// devapi_double and QoS groups kept by number; every call logged and
// failable once by name.
#pragma once

#include <map>

#include "common/test/lif_devapi_double.hpp"

namespace devemu_test {

// Apart from max_encap_hdr_len, which just returns its field, each override here passes its name
// and arguments to record and returns the result. The QoS calls change qos_groups only when that
// result is OK, so a failure set up by a test leaves the groups as they were.
class cmd_devapi_double : public lif_devapi_double {
public:
    // The filter limits are plain fields, so a test can lower them before the code under test
    // asks.
    uint32_t ucast_filters = 32;
    uint32_t mcast_filters = 32;
    uint32_t encap_hdr_len = 0;
    std::map<uint8_t, qos_class_info_s> qos_groups;

    sdk_ret_t lif_init(lif_info_s *info) override {
        // Fixed scheduler values, filled in even when record returns a failure.
        info->tx_sched_table_offset = 7;
        info->tx_sched_num_table_entries = 1;
        return record("lif_init", std::to_string(info->lif_id) + ", " +
                                      std::to_string(info->lif_state));
    }
    sdk_ret_t lif_get_max_filters(uint32_t *ucast, uint32_t *mcast) override {
        *ucast = ucast_filters;
        *mcast = mcast_filters;
        return record("lif_get_max_filters", "");
    }
    uint32_t max_encap_hdr_len(void) const override { return encap_hdr_len; }
    sdk_ret_t lif_upd_vlan_offload(uint32_t lif_id, bool strip, bool insert) override {
        // Flags are logged as digits: LIF 70 with strip on and insert off gives "70, 1, 0".
        return record("lif_upd_vlan_offload", std::to_string(lif_id) + ", " +
                                                  std::to_string(strip) + ", " +
                                                  std::to_string(insert));
    }
    sdk_ret_t qos_get_txtc_cos(const std::string &group, uint32_t uplink, uint8_t *cos) override {
        *cos = 3;
        return record("qos_get_txtc_cos", group + ", " + std::to_string(uplink));
    }
    sdk_ret_t qos_class_exist(uint8_t group) override {
        sdk_ret_t ret = record("qos_class_exist", std::to_string(group));
        // A failure from record wins. Otherwise a known group gives OK and an unknown one
        // SDK_RET_ENTRY_NOT_FOUND.
        return ret != sdk::SDK_RET_OK || qos_groups.count(group) ? ret
                                                                  : sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    sdk_ret_t qos_class_get(uint8_t group, qos_class_info_s *info) override {
        sdk_ret_t ret = record("qos_class_get", std::to_string(group));
        if (ret == sdk::SDK_RET_OK) {
            *info = qos_groups.at(group);
        }
        return ret;
    }
    sdk_ret_t qos_class_create(qos_class_info_s *info) override {
        sdk_ret_t ret = record("qos_class_create", std::to_string(info->group));
        if (ret == sdk::SDK_RET_OK) {
            // Creating a group that exists replaces it and still returns OK.
            qos_groups[info->group] = *info;
        }
        return ret;
    }
    sdk_ret_t qos_class_update(qos_class_info_s *info) override {
        sdk_ret_t ret = record("qos_class_update", std::to_string(info->group));
        if (ret == sdk::SDK_RET_OK) {
            // Updating an unknown group adds it, so a missing create shows only in the call log.
            qos_groups[info->group] = *info;
        }
        return ret;
    }
    sdk_ret_t qos_class_delete(uint8_t group, bool clear_stats) override {
        sdk_ret_t ret = record("qos_class_delete",
                               std::to_string(group) + ", " + std::to_string(clear_stats));
        if (ret == sdk::SDK_RET_OK) {
            // Erasing an unknown group does nothing and returns OK; clear_stats is only logged.
            qos_groups.erase(group);
        }
        return ret;
    }
    sdk_ret_t qos_class_set_global_pause_type(uint8_t type) override {
        return record("qos_class_set_global_pause_type", std::to_string(type));
    }
    sdk_ret_t qos_reset(uint32_t port) override {
        return record("qos_reset", std::to_string(port));
    }
};

}    // namespace devemu_test
