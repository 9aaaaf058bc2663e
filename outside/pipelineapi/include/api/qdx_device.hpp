// The device record of the API, as far as the agent reads it: the
// system name and the management address.
#pragma once

#include <cstdint>

constexpr uint32_t QDX_SYS_NAME_LEN = 64;
constexpr uint32_t QDX_IP6_ADDR_LEN = 16;

// Address families of qdx_ip_addr_s.
enum qdx_ip_af_e : uint8_t {
    QDX_IP_AF_NONE = 0,
    QDX_IP_AF_INET = 1,
    QDX_IP_AF_INET6 = 2,
};

struct qdx_ip_addr_s {
    uint8_t af;    // qdx_ip_af_e
    union {
        uint32_t v4_addr;    // host order
        uint8_t v6_addr[QDX_IP6_ADDR_LEN];
    } addr;
};

struct qdx_device_spec_s {
    char sys_name[QDX_SYS_NAME_LEN];    // NUL-terminated; empty for none
    qdx_ip_addr_s mgmt_ip;
};
