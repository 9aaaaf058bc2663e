// The Internet checksums of a frame's headers: the IPv4 header checksum and
// the TCP and UDP checksums with their pseudo-header, computed into the
// frame or checked there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "headers.hpp"

namespace pktengine {

// The one's-complement sum of len bytes taken as big-endian 16-bit words
// (an odd last byte padded with zero), added to sum and folded to 16 bits,
// so that a few more small terms can be added before the next fold.
uint32_t csum_add(uint32_t sum, const uint8_t *p, size_t len);

// sum folded to 16 bits.
uint16_t csum_fold(uint32_t sum);

// Writes the IPv4 header checksum of ip.
void ipv4_csum_set(uint8_t *frame, const ip_hdr_s &ip);
bool ipv4_csum_ok(const uint8_t *frame, const ip_hdr_s &ip);

// Writes the TCP or UDP checksum of the segment from ip.l4_off to end, with
// the pseudo-header of ip (a UDP checksum that comes out 0 is sent as
// 0xFFFF, since 0 means none).
void l4_csum_set(uint8_t *frame, const ip_hdr_s &ip, l4_kind_e kind, size_t end);
bool l4_csum_ok(const uint8_t *frame, const ip_hdr_s &ip, size_t end);

}    // namespace pktengine
