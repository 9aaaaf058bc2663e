// A LIF's implementation object. So far what the LIF store keys it by: its
// object key (16 bytes and a key byte) and its id, each with its link in
// the store's table of that key.
#pragma once

#include <cstdint>

#include "sdk/lib/ht/ht.hpp"

namespace api::impl {

class lif_impl {
public:
    static constexpr uint32_t KEY_SIZE = 17;
    static constexpr uint32_t ID_SIZE = sizeof(uint16_t);

    // The key functions of the LIF store's tables.
    static void *lif_key_func_get(void *entry);
    static void *lif_id_func_get(void *entry);

protected:
    uint8_t key_[KEY_SIZE] = {};
    uint16_t id_ = 0;
    sdk::lib::ht_ctxt_t ht_ctxt_ = {};
    sdk::lib::ht_ctxt_t id_ht_ctxt_ = {};
};

// This pipeline's LIF. So far its logical port, which the L2 segments
// replicate to.
class vamir_lif_impl : public lif_impl {
public:
    static constexpr uint32_t NO_LPORT = 0xFFFFFFFF;

    uint32_t lport(void) const { return lport_; }

protected:
    uint32_t lport_ = NO_LPORT;
};

}    // namespace api::impl
