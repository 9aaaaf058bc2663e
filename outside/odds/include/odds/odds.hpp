// Small helpers of the device software: MAC address text and what a
// pipeline needs of the MPU program loader (text and network interfaces:
// odds/text.hpp, odds/netif.hpp). Logged and failable through
// callrecord under their own names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "xx:xx:xx:xx:xx:xx" and its terminating NUL.
constexpr size_t MAC_STR_LEN = 18;

// A MAC address is the low 48 bits of a number, its first octet in bits
// 40-47. mac_from_str takes exactly six colon-separated pairs of hex digits
// (either case) and returns 0; any other text returns -1 and sets *mac to 0.
int mac_from_str(const char *str, uint64_t *mac);
// Writes the low 48 bits as lower-case text into buf and returns buf; null
// when buf is null or shorter than MAC_STR_LEN.
char *mac_to_str(uint64_t mac, char *buf, size_t len);

// Whether the pipeline finds its programs' start addresses through the
// program information that the loader writes ("mpu_prog_info.json").
bool mpu_prog_info_needed(const std::string &pipeline);
