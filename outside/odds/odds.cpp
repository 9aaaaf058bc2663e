/*
 * Converts MAC addresses between text and a 48-bit number, and tells whether a pipeline is in a
 * short list of names. Each public function does its work or its check inside callrecord::serve
 * and acts on the result that returns, so an injected result takes the same path as a real one.
 */
#include "odds/odds.hpp"

#include <cstdio>
#include <cstring>

#include "callrecord/callrecord.hpp"

namespace {

constexpr uint32_t MAC_OCTETS = 6;
constexpr uint64_t MAC_MASK = (1ull << 48) - 1;

// The pipelines whose LIFs find their stage-0 programs by label.
const char *const prog_info_pipelines[] = {"vamir"};

int
hex_digit (char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool
parse_mac (const char *str, uint64_t *mac)
{
    // The exact length of 17 is checked first, which keeps all indexing below in bounds: the last
    // octet starts at 15 and ends at 16.
    if (str == nullptr || strlen(str) != MAC_STR_LEN - 1) {
        return false;
    }
    uint64_t value = 0;
    for (uint32_t i = 0; i < MAC_OCTETS; i++) {
        const char *octet = str + 3 * i;
        int hi = hex_digit(octet[0]), lo = hex_digit(octet[1]);
        // The last octet has no colon after it; its octet[2] is the terminating NUL.
        bool separator_ok = i == MAC_OCTETS - 1 || octet[2] == ':';
        if (hi < 0 || lo < 0 || !separator_ok) {
            return false;
        }
        // Each octet pushes the earlier ones up by 8 bits: "01:02:..." gives 0x01, then 0x0102, so
        // the first ends in bits 40-47.
        value = (value << 8) | static_cast<uint64_t>(hi << 4 | lo);
    }
    *mac = value;
    return true;
}

}    // namespace

int
mac_from_str (const char *str, uint64_t *mac)
{
    uint64_t value = 0;
    int result = callrecord::serve("mac_from_str", std::string("str=") + (str ? str : "null"),
                                   [&] { return parse_mac(str, &value) ? 0 : -1; });
    // mac may be null. On any failure, injected ones included, the caller's number becomes 0
    // instead of keeping an old value.
    if (mac) {
        *mac = result == 0 ? value : 0;
    }
    return result;
}

char *
mac_to_str (uint64_t mac, char *buf, size_t len)
{
    int result = callrecord::serve("mac_to_str",
                                   "mac=" + std::to_string(mac) + " len=" + std::to_string(len),
                                   [&] { return buf != nullptr && len >= MAC_STR_LEN ? 0 : -1; });
    if (result == 0) {
        mac &= MAC_MASK;
        snprintf(buf, len, "%02x:%02x:%02x:%02x:%02x:%02x", static_cast<unsigned>(mac >> 40 & 0xFF),
                 static_cast<unsigned>(mac >> 32 & 0xFF), static_cast<unsigned>(mac >> 24 & 0xFF),
                 static_cast<unsigned>(mac >> 16 & 0xFF), static_cast<unsigned>(mac >> 8 & 0xFF),
                 static_cast<unsigned>(mac & 0xFF));
    }
    return result == 0 ? buf : nullptr;
}

bool
mpu_prog_info_needed (const std::string &pipeline)
{
    return callrecord::serve("mpu_prog_info_needed", "pipeline=" + pipeline, [&] {
        int needed = 0;
        for (const char *p : prog_info_pipelines) {
            needed |= pipeline == p;
        }
        // serve hands back a number, so the answer travels as 1 or 0 and is turned into a bool
        // outside.
        return needed;
    }) != 0;
}
