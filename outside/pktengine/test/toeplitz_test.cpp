// The Toeplitz hash: the published verification vector, random inputs and
// keys beside DPDK's software hash, and a symmetric key.
#include <gtest/gtest.h>

#include <random>

#include <rte_thash.h>

#include "pktengine/frames.hpp"

namespace {

using pktengine::RSS_KEY_SIZE;
using pktengine::toeplitz;

using key_t = uint8_t[RSS_KEY_SIZE];

const key_t verification_key = {
    0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
    0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
    0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

// The input is in network order, source address, destination address, source port, destination
// port. 2794 goes in as the bytes 10 and 234 (10 * 256 + 234).
TEST(Toeplitz, PublishedVerificationVector)
{
    // 66.9.149.187:2794 to 161.142.100.80:1766
    const uint8_t input[] = {66, 9, 149, 187, 161, 142, 100, 80, 2794 >> 8, 2794 & 0xFF, 1766 >> 8, 1766 & 0xFF};
    EXPECT_EQ(toeplitz(verification_key, input, sizeof input), 0x51ccc178u);
    // The first 8 bytes are the two addresses alone, which is the hash for a packet taken without
    // its ports.
    EXPECT_EQ(toeplitz(verification_key, input, 8), 0x323e8fc2u);
}

TEST(Toeplitz, AgreesWithDpdkOnRandomTuplesAndKeys)
{
    std::mt19937 rng(20261227);
    for (unsigned n = 0; n < 1000; ++n) {
        key_t key;
        // The reference into the array gives the index: &b - key is the position of b, so even
        // rounds copy the verification key byte by byte.
        for (uint8_t &b : key)
            b = n % 2 ? uint8_t(rng()) : verification_key[&b - key];
        // IPv4 or IPv6, with or without ports: 2, 3, 8 or 9 words.
        static const size_t word_counts[] = {2, 3, 8, 9};
        size_t words = word_counts[n % 4];
        uint8_t input[36];
        uint32_t tuple[9];
        for (size_t w = 0; w < words; ++w) {
            // Both hashes get the same tuple in different forms: rte_softrss takes host-order
            // words, toeplitz the bytes from the most significant down. 0x01020304 becomes 1, 2,
            // 3, 4.
            tuple[w] = uint32_t(rng());
            for (size_t b = 0; b < 4; ++b)
                input[4 * w + b] = uint8_t(tuple[w] >> (24 - 8 * b));
        }
        // The lengths differ in unit, bytes for toeplitz and words for rte_softrss.
        ASSERT_EQ(toeplitz(key, input, 4 * words), rte_softrss(tuple, uint32_t(words), key)) << "tuple " << n;
    }
}

TEST(Toeplitz, RepeatedSixteenBitKeyHashesBothDirectionsAlike)
{
    key_t key;
    // With a key that repeats every 16 bits, input bits 16, 32 or 128 positions apart select the
    // same 32 key bits. Swapping ports or addresses moves bits by just these distances, so the XOR
    // stays the same.
    for (size_t i = 0; i < RSS_KEY_SIZE; i += 2) {
        key[i] = 0x6d;
        key[i + 1] = 0x5a;
    }
    std::mt19937 rng(7);
    for (size_t addr : {4, 16}) {
        for (unsigned n = 0; n < 100; ++n) {
            uint8_t fwd[36], rev[36];
            for (size_t i = 0; i < 2 * addr + 4; ++i)
                fwd[i] = uint8_t(rng());
            // Source and destination swapped, addresses and ports.
            std::copy(fwd + addr, fwd + 2 * addr, rev);
            std::copy(fwd, fwd + addr, rev + addr);
            std::copy(fwd + 2 * addr + 2, fwd + 2 * addr + 4, rev + 2 * addr);
            std::copy(fwd + 2 * addr, fwd + 2 * addr + 2, rev + 2 * addr + 2);
            EXPECT_EQ(toeplitz(key, fwd, 2 * addr + 4), toeplitz(key, rev, 2 * addr + 4));
            EXPECT_EQ(toeplitz(key, fwd, 2 * addr), toeplitz(key, rev, 2 * addr));
        }
    }
}

}    // namespace
