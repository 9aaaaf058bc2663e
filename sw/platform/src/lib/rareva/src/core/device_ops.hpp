// What the device manager asks of a device type, one table a type: each
// type fills its own in its folder and the registry lists them
// (device_types.def), so that the manager reaches a device only through
// its type's table and names no device class. An operation a type leaves
// null is one the type has nothing to do for.
#pragma once

#include <map>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "rareva/device.hpp"
#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/upgrade_mode.hpp"

class DeviceManager;
struct mdev_create_req;

// Where a card-side management device's creation request goes in the
// queue of the creation worker; none: the device is no such device.
enum mdev_place_t {
    MDEV_NONE,
    MDEV_FIRST,
    MDEV_IN_ORDER,
};

struct DeviceOps {
    DeviceType type;
    // The type's entries of the platform profile, and of the host profile
    // (with the host interfaces' MACs), made into devices in profile order.
    void (*load_platform_profile)(DeviceManager &dm, const boost::property_tree::ptree &platform);
    void (*load_host_profile)(DeviceManager &dm, const boost::property_tree::ptree &platform,
                              const boost::property_tree::ptree &host,
                              std::map<std::string, std::string> *hostif_macs);
    // A device (or a PF with its VFs) from one parsed profile entry, which
    // it takes over, registered with the manager.
    void (*create)(DeviceManager &dm, void *spec, std::map<std::string, std::string> *hostif_macs);
    // The device a secondary process takes over from the primary.
    void (*soft_create)(DeviceManager &dm);
    // A device rebuilt from what the previous process saved of it, after a
    // graceful upgrade (or process recovery) or a hitless one.
    void (*restore)(DeviceManager &dm, void *info, bool graceful);
    // The pipeline's device API, once the pipeline is up.
    void (*set_hal_client)(Device &dev, sdk::platform::devapi *api);
    // The device's LIFs' queue states into the report's "lifs".
    void (*qstate_report)(Device &dev, boost::property_tree::ptree &lifs);
    // Whether an upgrade waits for the device's data path to quiesce and
    // reset.
    bool upgrade_waits_data_path;
    // Whether a restarted data path counts towards the devices recovered.
    bool (*counts_as_recovered)(Device &dev);
    // Whether an upgrade of the mode can carry the device: OK, or the
    // reason it cannot. Null: no upgrade carries a device of the type.
    sdk::sdk_ret_t (*upgrade_compat)(DeviceManager &dm, Device &dev,
                                     sdk::platform::sysinit_mode_t mode);
    // A device command that another device's page hands on to this one:
    // whether it is worth a log line, and its handling.
    bool (*proxy_cmd_logged)(void *cmd);
    uint8_t (*proxy_cmd)(Device &dev, void *cmd, void *req_data, void *comp);
    // The card-side management device the device stands for, made by the
    // device-creation library on a worker: where its request is queued,
    // the device readied for it (with skip_hwinit, when it exists already,
    // only recorded) and its creation request filled, its kind included.
    mdev_place_t (*mdev_place)(Device &dev);
    void (*mdev_init)(Device &dev, bool skip_hwinit);
    void (*mdev_create_req)(Device &dev, mdev_create_req *req);
    // Whether the device's management LIFs are up: OK (also for a device
    // without any), IN_PROGRESS while one is coming up, ERR when one is
    // missing.
    sdk::sdk_ret_t (*mgmt_lifs_up)(Device &dev);
    // The end of an upgrade of one domain: the device reset unless it
    // belongs to that domain or to none; DEVICE_RESET_ERR when it fails.
    sdk::sdk_ret_t (*domain_reset)(Device &dev, const std::string &domain);
};

// The compatibility check of a type that every upgrade carries.
inline sdk::sdk_ret_t
upgrade_carries (DeviceManager &, Device &, sdk::platform::sysinit_mode_t)
{
    return sdk::SDK_RET_OK;
}

// The table of a registered type; null for a type none registered.
const DeviceOps *device_ops(DeviceType type);
