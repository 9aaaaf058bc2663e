// The Ethernet device's record in the state store (6850 bytes, packed): the
// last driver identity, the LIFs the driver initialised and the host port
// information addresses, kept across a process upgrade.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rareva/module_version.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {
class shmstore;
}
class DeviceHost;

constexpr uint32_t ETH_PSTATE_VERSION = 1;
constexpr uint32_t ETH_PSTATE_NAME_LEN = 16;
constexpr uint32_t ETH_PSTATE_MAX_ACTIVE_LIFS = 2048;

struct __attribute__((packed)) ethdev_pstate_v1_s {
    uint32_t version;
    uint8_t rsvd0[64];
    char name[ETH_PSTATE_NAME_LEN];
    uint32_t os_type;
    uint32_t os_dist;
    char os_dist_str[128];
    uint32_t kernel_ver;
    char kernel_ver_str[32];
    char driver_ver_str[32];
    uint8_t rsvd1[1912];
    uint16_t active_lif_set[ETH_PSTATE_MAX_ACTIVE_LIFS];
    uint16_t active_lif_set_count;
    uint64_t host_port_info_addr;
    uint64_t host_port_config_addr;
    uint64_t host_port_status_addr;
    uint64_t host_port_mac_stats_addr;
    uint64_t host_port_pb_stats_addr;
    uint8_t rsvd2[512];

    // Zeros with version 1.
    void set_creation_values(void);
    // The device's record carried from from_store into to_store: bytes 68
    // to 6337 when the layouts differ, the whole record into a different
    // store when they do not; a failure for a missing store or record.
    static sdk::sdk_ret_t xform(const char *name, sdk::types::module_version_s new_version,
                                sdk::types::module_version_s old_version,
                                sdk::lib::shmstore *to_store, sdk::lib::shmstore *from_store);
};

static_assert(offsetof(ethdev_pstate_v1_s, name) == 68);
static_assert(offsetof(ethdev_pstate_v1_s, os_type) == 84);
static_assert(offsetof(ethdev_pstate_v1_s, os_dist_str) == 92);
static_assert(offsetof(ethdev_pstate_v1_s, kernel_ver) == 220);
static_assert(offsetof(ethdev_pstate_v1_s, kernel_ver_str) == 224);
static_assert(offsetof(ethdev_pstate_v1_s, driver_ver_str) == 256);
static_assert(offsetof(ethdev_pstate_v1_s, rsvd1) == 288);
static_assert(offsetof(ethdev_pstate_v1_s, active_lif_set) == 2200);
static_assert(offsetof(ethdev_pstate_v1_s, active_lif_set_count) == 6296);
static_assert(offsetof(ethdev_pstate_v1_s, host_port_info_addr) == 6298);
static_assert(offsetof(ethdev_pstate_v1_s, host_port_pb_stats_addr) == 6330);
static_assert(offsetof(ethdev_pstate_v1_s, rsvd2) == 6338);
static_assert(sizeof(ethdev_pstate_v1_s) == 6850);

// The device's record carried from the last process's store into the
// backup store: the backup store, or null when it cannot be had.
sdk::lib::shmstore *ethdev_pstate_open(DeviceHost *host, const char *name);
// The same carried again, at the upgrade's sync step.
sdk::sdk_ret_t ethdev_pstate_sync(DeviceHost *host, const char *name);
