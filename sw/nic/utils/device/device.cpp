/*
 * Builds a device profile from JSON in layers, each overwriting the one before: built-in defaults,
 * the "default" QoS profile, the device file's own keys, then a QoS profile the file names.
 * factory allocates the object, and init loads the file and hands its tree to populate_device,
 * which applies the layers in that order. An absent, unreadable or empty device file stops at the
 * built-in defaults. Property tree exceptions from any depth end in init as an error return, and
 * factory then frees the half-filled object.
 */
#include "utils/device/device.hpp"

#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <set>

#include "sdk/file_name.hpp"
#include "sdk/card_root.hpp"
#include "sdk/json_read.hpp"
#include "sdk/trace.hpp"

namespace hal::utils {

using sdk::sdk_ret_t;

const device::name_map_t device::DEV_FORWARDING_MODE_map = {
    {"FORWARDING_MODE_NONE", 0},
    {"FORWARDING_MODE_CLASSIC", 1},
    {"FORWARDING_MODE_HOSTPIN", 2},
    {"FORWARDING_MODE_SWITCH", 3},
};
// FEATURE_PROFILE_NONE is accepted as input, but populate_device turns 0 into 1, so a loaded
// profile does not hold it.
const device::name_map_t device::DEV_FEATURE_PROFILE_map = {
    {"FEATURE_PROFILE_NONE", 0},    {"FEATURE_PROFILE_BASE", 1},
    {"FEATURE_PROFILE_STORAGE", 2}, {"FEATURE_PROFILE_SRIOV", 3},
    {"FEATURE_PROFILE_VIRTUALIZED", 4}, {"FEATURE_PROFILE_PROXY", 5},
    {"FEATURE_PROFILE_DEVELOPER", 6},
};
const device::name_map_t device::DEV_PORT_STATE_map = {
    {"PORT_ADMIN_STATE_ENABLE", 0},
    {"PORT_ADMIN_STATE_DISABLE", 1},
};
const device::name_map_t device::DEV_MICRO_SEG_map = {
    {"MICRO_SEG_DISABLE", 0},
    {"MICRO_SEG_ENABLE", 1},
};

namespace {

constexpr const char DEFAULT_DEVICE_FILE[] = "/nic/conf/device.conf";
constexpr const char DEFAULT_QOS_PROFILE[] = "default";
constexpr uint32_t FEATURE_PROFILE_NONE = 0, FEATURE_PROFILE_BASE = 1;

// The keys given by name or number, with their table and default.
struct named_key_s {
    const char *key;
    const device::name_map_t &names;
    uint32_t device::*field;
    const char *default_name;
};

// default_name only goes into the log line for an unknown name; the value itself comes from
// populate_device_defaults_, so the two must change together. PORT_ADMIN_STATE_ENABLE, for one, is
// 0 in its map and port_admin_state is set to 0 there.
const named_key_s NAMED_KEYS[] = {
    {"forwarding-mode", device::DEV_FORWARDING_MODE_map, &device::forwarding_mode,
     "FORWARDING_MODE_CLASSIC"},
    {"feature-profile", device::DEV_FEATURE_PROFILE_map, &device::feature_profile,
     "FEATURE_PROFILE_BASE"},
    {"port-admin-state", device::DEV_PORT_STATE_map, &device::port_admin_state,
     "PORT_ADMIN_STATE_ENABLE"},
    {"micro-seg-mode", device::DEV_MICRO_SEG_map, &device::micro_seg_mode, "MICRO_SEG_DISABLE"},
};

std::string
qos_profile_path (const std::string &name)
{
    // CONFIG_PATH replaces the whole configuration directory and is not put below the card root:
    // with /tmp/c and the name burst the result is /tmp/c/profiles/qos_profile_burst.json.
    const char *dir = getenv("CONFIG_PATH");
    std::string conf = dir ? std::string(dir) : sdk::card_path("/nic/conf");
    return conf + "/profiles/qos_profile_" + name + ".json";
}

// Fills at most capacity queues from the required array at key.
template <size_t N>
void
read_queues (const device::ptree &tree, const char *key, uint32_t (&queues)[N])
{
    size_t i = 0;
    // get_child throws when the key is missing, so a QoS profile without this array fails, while
    // an empty array passes. Entries past N are dropped, and with fewer than N the remaining slots
    // keep what an earlier layer stored: ["7"] over the defaults {0, 5} gives {7, 5}.
    for (const auto &[unused, q] : tree.get_child(key)) {
        if (i == N) {
            break;
        }
        queues[i++] = static_cast<uint32_t>(q.template get_value<int32_t>());
    }
}

// The count at key, which may not exceed the capacity queues of its array;
// throws as the property tree does for a value that is not a number.
uint32_t
queue_count (const device::ptree &tree, const std::string &path, const char *key, uint32_t def,
             uint32_t capacity)
{
    uint32_t count = tree.get<uint32_t>(key, def);
    if (count > capacity) {
        // This type derives from ptree_error, which is what init catches.
        throw boost::property_tree::ptree_bad_data(
            path + ": " + key + " " + std::to_string(count) + " is more than the " +
                std::to_string(capacity) + " queues a profile holds",
            count);
    }
    return count;
}

}    // namespace

device *
device::factory (std::string device_file)
{
    device *dev = new (std::nothrow) device();
    if (dev == nullptr) {
        SDK_TRACE_ERR("Failed to allocate memory for device");
        return nullptr;
    }
    if (dev->init(device_file) != sdk::SDK_RET_OK) {
        SDK_TRACE_ERR("Failed to init device");
        destroy(dev);
        return nullptr;
    }
    return dev;
}

void
device::destroy (device *dev)
{
    delete dev;
}

sdk_ret_t
device::init (std::string &path)
{
    if (path.empty()) {
        path = sdk::card_path(DEFAULT_DEVICE_FILE);
    }
    SDK_TRACE_DEBUG("device file: %s", path.c_str());
    device_file = path;
    // dirname may modify the buffer it is given, so it works on a copy and device_file keeps the
    // full path.
    std::string dir_buf = path;
    device_file_dir = dirname(dir_buf.data());
    // Malformed files and values that are not numbers fail the profile.
    try {
        ptree tree;
        // An error from get_ptree_ means there is nothing to read, so the load still succeeds.
        // Malformed JSON does not come this way; it throws.
        if (get_ptree_(path, tree) != sdk::SDK_RET_OK) {
            populate_device_defaults_();
            return sdk::SDK_RET_OK;
        }
        return populate_device(tree);
    } catch (const boost::property_tree::ptree_error &e) {
        SDK_TRACE_ERR("Error reading device profile %s: %s", path.c_str(), e.what());
        return sdk::SDK_RET_ERR;
    }
}

sdk_ret_t
device::get_ptree_ (const std::string &path, ptree &tree)
{
    if (access(path.c_str(), R_OK) != 0) {
        SDK_TRACE_DEBUG("device file %s has no read permissions/not preset. Using defaults",
                        path.c_str());
        return sdk::SDK_RET_ERR;
    }
    struct stat st;
    // An empty file is not valid JSON, so it is sorted out before json_read and counts like a
    // missing one.
    if (stat(path.c_str(), &st) != 0 || st.st_size == 0) {
        SDK_TRACE_DEBUG("device file %s is empty. Using defaults", path.c_str());
        return sdk::SDK_RET_ERR;
    }
    sdk::json_read(path, tree);
    return sdk::SDK_RET_OK;
}

void
device::populate_device_defaults_ (void)
{
    forwarding_mode = 1;
    feature_profile = FEATURE_PROFILE_BASE;
    port_admin_state = 0;
    mgmt_if_mac = 0;
    mgmt_vlan = 0;
    jumbo_mtu = 9216;
    num_uplink_qs = 8;
    num_p4ig_qs = 25;
    num_p4eg_qs = 27;
    num_dma_qs = 16;
    num_p4_high_perf_qs = 2;
    p4_high_perf_qs[0] = 0;
    p4_high_perf_qs[1] = 24;
    num_oob_uplink_qs = 2;
    oob_uplink_qs[0] = 0;
    oob_uplink_qs[1] = 5;
    num_user_defined_drop_qs = 0;
    num_user_defined_no_drop_qs = 0;
    high_buffers_island = false;
    micro_seg_mode = 0;
    config_version = 0;
}

bool
device::is_integer_ (const std::string &text)
{
    // strtol would skip leading blanks and take an empty string as 0, so the first character is
    // checked beforehand.
    if (text.empty() || !(text[0] == '+' || text[0] == '-' || isdigit(text[0]))) {
        return false;
    }
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value must be
    // reset. The test on *end rejects trailing text: "3x" stops at x, and a lone "+" leaves end at
    // the sign.
    errno = 0;
    strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

sdk_ret_t
device::populate_device (ptree &tree)
{
    populate_device_defaults_();
    // The result is not checked: a missing default QoS profile leaves the built-in values. One
    // that exists but cannot be parsed still throws and fails the load.
    populate_qos_profile(DEFAULT_QOS_PROFILE);
    std::set<std::string> seen;
    for (const auto &[key, value] : tree) {
        // A key counts from its first occurrence in the file.
        if (!seen.insert(key).second) {
            continue;
        }
        for (const named_key_s &n : NAMED_KEYS) {
            if (key != n.key) {
                continue;
            }
            if (key == "feature-profile") {
                SDK_TRACE_DEBUG("Assigning feature profile\n");
            }
            const std::string &text = value.data();
            if (is_integer_(text)) {
                this->*n.field = static_cast<uint32_t>(strtol(text.c_str(), nullptr, 10));
            } else if (auto it = n.names.find(text); it != n.names.end()) {
                this->*n.field = it->second;
            } else {
                // The field is not written here: it still holds its default, since a key is
                // handled once at most.
                SDK_TRACE_ERR("Unable to find %s: %s ... setting default: %s", n.key,
                              text.c_str(), n.default_name);
            }
        }
        if (key == "mgmt-if-mac") {
            mgmt_if_mac = value.get_value<uint64_t>();
        } else if (key == "mgmt-vlan") {
            mgmt_vlan = value.get_value<uint32_t>();
        } else if (key == "config-version") {
            config_version = value.get_value<int32_t>();
        }
    }
    // Done after the loop so that it covers both spellings, "0" and FEATURE_PROFILE_NONE.
    if (feature_profile == FEATURE_PROFILE_NONE) {
        feature_profile = FEATURE_PROFILE_BASE;
    }
    // A profile may name its QoS profile as "profile": {"qos": NAME}.
    boost::optional<std::string> qos = tree.get_optional<std::string>("profile.qos");
    if (qos && *qos != DEFAULT_QOS_PROFILE) {
        if (!sdk::lib::is_file_name_part(*qos)) {
            SDK_TRACE_ERR("QoS profile name \"%s\" is not valid: only letters, digits, '-' "
                          "and '_' are allowed", qos->c_str());
            return sdk::SDK_RET_ERR;
        }
        // Unlike the default one, a QoS profile asked for by another name has to exist: its error
        // return fails the whole load.
        return populate_qos_profile(*qos);
    }
    return sdk::SDK_RET_OK;
}

sdk_ret_t
device::populate_qos_profile (std::string profile_name)
{
    std::string path = qos_profile_path(profile_name);
    if (access(path.c_str(), R_OK) != 0) {
        SDK_TRACE_DEBUG("Device config profile: %s not found", path.c_str());
        return sdk::SDK_RET_ERR;
    }
    ptree tree;
    sdk::json_read(path, tree);
    // Each scalar falls back to the built-in value, not to what an earlier QoS profile set: with
    // jumbo_mtu 1500 in the default profile and none in the named one, the result is 9216. The
    // queue arrays differ, as read_queues leaves unlisted slots alone.
    jumbo_mtu = tree.get<uint32_t>("qos.jumbo_mtu", 9216);
    num_uplink_qs = tree.get<uint32_t>("qos.num_uplink_qs", 8);
    num_p4ig_qs = tree.get<uint32_t>("qos.num_p4ig_qs", 25);
    num_p4eg_qs = tree.get<uint32_t>("qos.num_p4eg_qs", 27);
    num_dma_qs = tree.get<uint32_t>("qos.num_dma_qs", 16);
    num_p4_high_perf_qs =
        queue_count(tree, path, "qos.num_p4_high_perf_qs", 2, MAX_P4_HIGH_PERF_QS);
    read_queues(tree, "qos.p4_high_perf_qs", p4_high_perf_qs);
    num_oob_uplink_qs = queue_count(tree, path, "qos.num_oob_uplink_qs", 2, MAX_OOB_UPLINK_QS);
    read_queues(tree, "qos.oob_uplink_qs", oob_uplink_qs);
    num_user_defined_drop_qs = tree.get<uint32_t>("qos.num_user_defined_drop_qs", 0);
    num_user_defined_no_drop_qs = tree.get<uint32_t>("qos.num_user_defined_no_drop_qs", 0);
    // The comparison is exact, case included: "UPLINK" gives true, while "uplink" or a missing key
    // gives false.
    high_buffers_island = tree.get<std::string>("qos.ultra_burst_absorption", "DMA") == "UPLINK";
    SDK_TRACE_DEBUG("QoS Profile read done. num_user_defined_drop_qs %u, "
                    "num_user_defined_no_drop_qs %u, high_buffers_island %u\n",
                    num_user_defined_drop_qs, num_user_defined_no_drop_qs,
                    high_buffers_island);
    return sdk::SDK_RET_OK;
}

}    // namespace hal::utils
