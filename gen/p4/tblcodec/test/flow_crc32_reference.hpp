// The flow CRC a bit at a time, straight from its definition, and the check
// of one path against it; shared by the unit test and by the check that
// runs cross-built for AArch64 under emulation (flow_crc32_check.cpp).
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../flow_crc32_paths.hpp"

namespace sdk::table::flow_crc32_reference {

inline uint32_t
crc_bitwise (const uint8_t *p, size_t len)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; b++) {
            crc = (crc << 1) ^ ((crc & 0x80000000u) ? 0x04C11DB7u : 0);
        }
    }
    return crc;
}

inline std::string
mismatch (const flow_crc32_path_s &path, const char *order, size_t len, uint32_t got,
          uint32_t want)
{
    char text[160];
    snprintf(text, sizeof(text), "%s %s, %zu bytes: 0x%08X, expected 0x%08X", path.name, order,
             len, got, want);
    return text;
}

// The first case where the path differs from the reference, described, or
// empty: the check value, then every length from 0 to 300 (every way of
// splitting into blocks and rest on each path), forwards and backwards.
// Each buffer is just the length, so a sanitizer sees a read past either end.
inline std::string
first_mismatch (const flow_crc32_path_s &path)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const uint8_t backwards[] = {'9', '8', '7', '6', '5', '4', '3', '2', '1'};
    constexpr uint32_t CHECK = 0x89A1897Fu;
    if (uint32_t got = path.forward(digits, sizeof(digits)); got != CHECK) {
        return mismatch(path, "forward", sizeof(digits), got, CHECK);
    }
    if (uint32_t got = path.reversed(backwards, sizeof(backwards)); got != CHECK) {
        return mismatch(path, "reversed", sizeof(backwards), got, CHECK);
    }

    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(300);
    for (auto &b : bytes) {
        b = uint8_t(rng());
    }
    for (size_t len = 0; len <= bytes.size(); len++) {
        std::vector<uint8_t> data(bytes.begin(), bytes.begin() + len);
        std::vector<uint8_t> reversed(data.rbegin(), data.rend());
        uint32_t want = crc_bitwise(data.data(), len);
        if (uint32_t got = path.forward(data.data(), len); got != want) {
            return mismatch(path, "forward", len, got, want);
        }
        if (uint32_t got = path.reversed(reversed.data(), len); got != want) {
            return mismatch(path, "reversed", len, got, want);
        }
    }
    return "";
}

}    // namespace sdk::table::flow_crc32_reference
