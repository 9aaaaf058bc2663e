// The flows that flow_table_bench puts into every table: their specs for
// the flow table's API, the same keys as the 64-byte keys of plain
// rte_hash and as the flow entry's key image (which the flow table hashes)
// for the fair peer, in the two orders that the phases visit them in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "ftl/flow_hash_entry.hpp"
#include "vamir/qdx_tbl.hpp"

namespace flow_bench {

// The number of flows; --flows=N sets it, for a short run.
inline uint32_t g_flows = 1'000'000;
constexpr uint32_t KEY_BYTES = 64;
constexpr uint32_t KEY_IMAGE_BYTES = flow_hash_entry_t::ENTRY_BYTES;

// The flows in the order a phase visits them, laid out in that order: a
// table, not the walk over the flows, should be what waits for memory (a
// packet's key is in the cache when it is looked up).
struct flow_set_s {
    std::vector<qdx_tbl_flow_spec_t> specs;
    std::vector<uint8_t> keys;          // g_flows * KEY_BYTES
    std::vector<uint8_t> key_images;    // g_flows * KEY_IMAGE_BYTES

    flow_set_s() :
        specs(g_flows), keys(uint64_t(g_flows) * KEY_BYTES),
        key_images(uint64_t(g_flows) * KEY_IMAGE_BYTES) {}
    // Flow order[i] of made at i.
    flow_set_s(const flow_set_s &made, const std::vector<uint32_t> &order) : flow_set_s()
    {
        for (uint32_t i = 0; i < g_flows; i++) {
            specs[i] = made.specs[order[i]];
            memcpy(&keys[uint64_t(i) * KEY_BYTES], made.key(order[i]), KEY_BYTES);
            memcpy(&key_images[uint64_t(i) * KEY_IMAGE_BYTES], made.key_image(order[i]),
                   KEY_IMAGE_BYTES);
        }
    }
    const uint8_t *key(uint32_t i) const { return &keys[uint64_t(i) * KEY_BYTES]; }
    const uint8_t *key_image(uint32_t i) const
    {
        return &key_images[uint64_t(i) * KEY_IMAGE_BYTES];
    }
};

// Addresses, ports and protocol drawn at random (a fixed seed), in the
// order the flows were made, which flatters a table that stores keys in
// the order they came, and in a random permutation of it, the order a
// flow's packets come in.
struct flows_s {
    flow_set_s in_order;
    flow_set_s shuffled;

    flows_s() : in_order(made()), shuffled(in_order, permutation()) {}

private:
    static flow_set_s made(void)
    {
        using E = flow_hash_entry_t;
        flow_set_s set;
        std::mt19937_64 rng(1);
        for (uint32_t i = 0; i < g_flows; i++) {
            qdx_tbl_flow_spec_t &s = set.specs[i];
            qdx_tbl_flow_key_t &k = s.key;
            uint64_t a = rng(), b = rng();
            memcpy(k.metadata_flow_key_sip, &a, sizeof(a));
            memcpy(k.metadata_flow_key_dip, &b, sizeof(b));
            k.metadata_flow_key_sport = uint16_t(rng());
            k.metadata_flow_key_dport = uint16_t(rng());
            k.metadata_flow_key_proto = 6;
            s.action_params.flow_hash.flow_idx = i;

            uint8_t *key = &set.keys[uint64_t(i) * KEY_BYTES];
            memcpy(key, k.metadata_flow_key_sip, 16);
            memcpy(key + 16, k.metadata_flow_key_dip, 16);
            uint32_t ports = uint32_t(k.metadata_flow_key_sport) << 16 | k.metadata_flow_key_dport;
            memcpy(key + 32, &ports, sizeof(ports));
            key[36] = 6;

            E image;
            memcpy(image.bytes(E::metadata_flow_key_sip), k.metadata_flow_key_sip, 16);
            memcpy(image.bytes(E::metadata_flow_key_dip), k.metadata_flow_key_dip, 16);
            image.set(E::metadata_flow_key_sport, k.metadata_flow_key_sport);
            image.set(E::metadata_flow_key_dport, k.metadata_flow_key_dport);
            image.set(E::metadata_flow_key_proto, k.metadata_flow_key_proto);
            memcpy(&set.key_images[uint64_t(i) * KEY_IMAGE_BYTES], image.image(),
                   KEY_IMAGE_BYTES);
        }
        return set;
    }
    static std::vector<uint32_t> permutation(void)
    {
        std::vector<uint32_t> order(g_flows);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937_64(2));
        return order;
    }
};

// Made on first use, which main makes before any timing.
inline flows_s &
flows (void)
{
    static flows_s f;
    return f;
}

}    // namespace flow_bench
