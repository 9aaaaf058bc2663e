// The card's device profile ("device.conf"): forwarding mode, feature
// profile, uplink admin state, management MAC and VLAN, micro-segmentation
// and a QoS profile. Missing files and keys give the defaults, so every
// card gets a complete profile. Each factory call makes a profile of its
// own, which the caller frees with destroy.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "sdk/sdk_ret.hpp"

namespace hal::utils {

constexpr uint32_t MAX_P4_HIGH_PERF_QS = 2;
constexpr uint32_t MAX_OOB_UPLINK_QS = 2;

class device {
public:
    using ptree = boost::property_tree::ptree;
    using name_map_t = std::map<std::string, uint32_t>;

    static const name_map_t DEV_FORWARDING_MODE_map;
    static const name_map_t DEV_FEATURE_PROFILE_map;
    static const name_map_t DEV_PORT_STATE_map;
    static const name_map_t DEV_MICRO_SEG_map;

    // An empty path reads "/nic/conf/device.conf" below the card root. Null
    // after a log line when the profile cannot be made, a file is malformed
    // or a QoS queue count is more than its array holds.
    static device *factory(std::string device_file);
    static void destroy(device *dev);

    std::string device_file;
    uint32_t forwarding_mode;
    uint32_t feature_profile;
    uint32_t port_admin_state;
    uint64_t mgmt_if_mac;
    uint32_t mgmt_vlan;
    uint32_t jumbo_mtu;
    uint32_t num_uplink_qs;
    uint32_t num_p4ig_qs;
    uint32_t num_p4eg_qs;
    uint32_t num_dma_qs;
    uint32_t num_p4_high_perf_qs;
    uint32_t p4_high_perf_qs[MAX_P4_HIGH_PERF_QS];
    uint32_t num_oob_uplink_qs;
    uint32_t oob_uplink_qs[MAX_OOB_UPLINK_QS];
    uint32_t num_user_defined_drop_qs;
    uint32_t num_user_defined_no_drop_qs;
    bool high_buffers_island;
    std::string device_file_dir;
    uint32_t micro_seg_mode;
    int32_t config_version;

private:
    sdk::sdk_ret_t init(std::string &path);
    static sdk::sdk_ret_t get_ptree_(const std::string &path, ptree &tree);
    sdk::sdk_ret_t populate_device(ptree &tree);
    void populate_device_defaults_(void);
    sdk::sdk_ret_t populate_qos_profile(std::string profile_name);
    static bool is_integer_(const std::string &text);
};

}    // namespace hal::utils
