// An L2 segment's implementation object. So far what the segment store
// keys it by: its object key, its segment id and its interface key, each
// with its link in the store's table of that key.
#pragma once

#include <cstdint>

#include "sdk/lib/ht/ht.hpp"

// A segment's interface, and a member interface of a segment. Compared as
// 8 bytes: the last two are named, so that every initialisation of a key
// zeroes them.
struct qdx_l2seg_intf_s {
    uint32_t ifindex;
    uint16_t vlan;    // 4096: the interface's own untagged segment
    uint16_t reserved;
};
static_assert(sizeof(qdx_l2seg_intf_s) == 8);

namespace api::impl {

class l2seg_impl {
public:
    static constexpr uint32_t KEY_SIZE = 17;
    static constexpr uint32_t ID_SIZE = sizeof(uint16_t);
    static constexpr uint32_t INTF_SIZE = sizeof(qdx_l2seg_intf_s);

    // The key functions of the segment store's tables.
    static void *l2seg_key_func_get(void *entry);
    static void *l2seg_id_func_get(void *entry);
    static void *l2seg_intf_func_get(void *entry);

protected:
    uint8_t key_[KEY_SIZE] = {};
    uint16_t seg_id_ = 0;
    qdx_l2seg_intf_s intf_ = {};
    sdk::lib::ht_ctxt_t ht_ctxt_ = {};
    sdk::lib::ht_ctxt_t id_ht_ctxt_ = {};
    sdk::lib::ht_ctxt_t intf_ht_ctxt_ = {};
};

}    // namespace api::impl
