// The names the device's command logs print: host OS types, VF attributes
// and QoS groups.
#include <array>
#include <string>

#include "rareva/eth.hpp"

namespace {

constexpr std::array<const char *, 7> os_types = {
    nullptr, "Linux", "Windows", "DPDK", "FreeBSD", "iPXE", "ZORi",
};

constexpr std::array<const char *, 8> vf_attr_names = {
    "VORTA_VF_ATTR_UNKNOWN",  "VORTA_VF_ATTR_SPOOFCHK", "VORTA_VF_ATTR_TRUST",
    "VORTA_VF_ATTR_MAC",      "VORTA_VF_ATTR_LINKSTATE", "VORTA_VF_ATTR_VLAN",
    "VORTA_VF_ATTR_RATE",     "VORTA_VF_ATTR_STATSADDR",
};

constexpr std::array<const char *, 7> qos_classes = {
    "VORTA_QOS_CLASS_DEFAULT",         "VORTA_QOS_CLASS_USER_DEFINED_1",
    "VORTA_QOS_CLASS_USER_DEFINED_2",  "VORTA_QOS_CLASS_USER_DEFINED_3",
    "VORTA_QOS_CLASS_USER_DEFINED_4",  "VORTA_QOS_CLASS_USER_DEFINED_5",
    "VORTA_QOS_CLASS_USER_DEFINED_6",
};

}    // namespace

const char *
Eth::os_type_to_str (uint32_t os_type)
{
    if (os_type > 0 && os_type < os_types.size()) {
        return os_types[os_type];
    }
    // Kept per thread: the name is used by the caller's log line only.
    thread_local std::string unknown;
    unknown = "unknown(" + std::to_string(int(os_type)) + ")";
    return unknown.c_str();
}

const char *
Eth::vf_attr_to_str (uint8_t attr)
{
    return attr < vf_attr_names.size() ? vf_attr_names[attr] : vf_attr_names[0];
}

const char *
Eth::qos_class_to_str (uint8_t group)
{
    return group < qos_classes.size() ? qos_classes[group] : "VORTA_QOS_CLASS_UNKNOWN";
}
