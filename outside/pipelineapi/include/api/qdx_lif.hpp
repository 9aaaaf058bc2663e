// The API's LIF records and the read-back of every LIF of the LIF store.
#pragma once

#include <cstdint>

#include "api/qdx_obj_key.hpp"
#include "sdk/sdk_ret.hpp"

// What a LIF is made with, as the device API fills it in.
struct qdx_lif_spec_s {
    static constexpr uint32_t NAME_LEN = 16;
    qdx_obj_key_s key;
    uint8_t key_byte;    // always 0: with the key, the LIF store's 17-byte key
    uint16_t id;
    uint16_t peer_id;
    char name[NAME_LEN];    // terminated
    uint32_t pinned_uplink;    // an interface index
    uint32_t type;
    uint8_t is_vf;
    uint8_t vlan_strip_en;
    uint8_t mac[6];
    uint32_t qcount;
    uint16_t cos_bmp;
    uint32_t tx_sched_table_offset;
    uint32_t tx_sched_num_table_entries;
    uint32_t tx_sched_qgrp_offset;
    uint32_t tx_sched_qgrp_num_entries;
    uint32_t domain;
};

// What a read gives of a LIF: the record it was made with first.
struct qdx_lif_info_s {
    qdx_lif_spec_s spec;
};

using qdx_lif_read_cb_t = void (*)(const qdx_lif_info_s *info, void *ctxt);

namespace api {

// How long a read of every LIF waits for the device manager to finish
// creating its devices (and so their LIFs); 10 s unless changed.
extern uint32_t g_lif_read_init_wait_ms;

}    // namespace api

// Calls cb once per LIF of the store, in id order; SDK_RET_ERR before the
// pipeline API has started. In a process with the device manager's thread
// it first waits, at most api::g_lif_read_init_wait_ms, for the manager's
// initialisation, and walks the store as it is when the wait runs out.
sdk::sdk_ret_t qdx_lif_read_all(qdx_lif_read_cb_t cb, void *ctxt);
