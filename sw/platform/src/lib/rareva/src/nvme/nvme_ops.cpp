// The NVMe device type: no emulation of it lives in this library, but a
// device of the type that is registered is one every upgrade carries.
#include "core/device_ops.hpp"

extern const DeviceOps nvme_device_ops = {
    .type = NVME,
    .load_platform_profile = nullptr,
    .load_host_profile = nullptr,
    .create = nullptr,
    .soft_create = nullptr,
    .restore = nullptr,
    .set_hal_client = nullptr,
    .qstate_report = nullptr,
    .upgrade_waits_data_path = false,
    .counts_as_recovered = nullptr,
    .upgrade_compat = upgrade_carries,
    .proxy_cmd_logged = nullptr,
    .proxy_cmd = nullptr,
    .mdev_place = nullptr,
    .mdev_init = nullptr,
    .mdev_create_req = nullptr,
    .mgmt_lifs_up = nullptr,
    .domain_reset = nullptr,
};
