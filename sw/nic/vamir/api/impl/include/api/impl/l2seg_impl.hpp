// An L2 segment's implementation object: a broadcast domain of the
// pipeline, with its segment id (the index of its l2seg entry), its three
// replication lists (broadcast, unknown multicast, unknown unicast at base,
// base + 1 and base + 2) and its members. The segment store keys it by its
// object key, its segment id and its interface key, each with its link in
// the store's table of that key.
#pragma once

#include <cstdint>
#include <set>

#include "api/impl/impl_base.hpp"
#include "sdk/lib/ht/ht.hpp"
#include "sdk/sdk_ret.hpp"

// A segment's interface, and a member interface of a segment. Compared as
// 8 bytes: the last two are named, so that every initialisation of a key
// zeroes them.
struct qdx_l2seg_intf_s {
    uint32_t ifindex;    // bits 28-31 the kind: 7 a LIF, 4 an uplink
    uint16_t vlan;       // 4096: the interface's own untagged segment
    uint16_t reserved;
};
static_assert(sizeof(qdx_l2seg_intf_s) == 8);

enum qdx_l2seg_key_type_e : uint32_t {
    QDX_L2SEG_KEY_TYPE_INTF = 0,
    QDX_L2SEG_KEY_TYPE_OBJ_KEY = 1,
    QDX_L2SEG_KEY_TYPE_ID = 2,
};

enum qdx_l2seg_oper_e : uint32_t {
    QDX_L2SEG_OPER_ADD = 0,
    QDX_L2SEG_OPER_DEL = 1,
};

struct qdx_l2seg_spec_s {
    uint32_t key_type;
    union {
        qdx_l2seg_intf_s intf;
        uint8_t obj_key[17];    // an object key and its trailing zero byte
        uint16_t id;
    } key;
    uint32_t oper;           // updates only
    qdx_l2seg_intf_s intf;   // updates only: the member
    uint8_t bcast;
    uint8_t unknown_mcast;
    uint8_t unknown_ucast;
};

struct __attribute__((packed)) qdx_l2seg_info_s {
    qdx_l2seg_spec_s spec;    // a read leaves it as it was
    uint16_t seg_id;
    uint32_t num_intfs;
};

namespace api::impl {

// The kinds of member interfaces, bits 28-31 of their index; a LIF's id is
// in the low 16 bits of its index.
enum l2seg_member_kind_e : uint32_t {
    L2SEG_MEMBER_UPLINK = 4,
    L2SEG_MEMBER_LIF = 7,
};
inline uint32_t
l2seg_member_kind (uint32_t ifindex)
{
    return ifindex >> 28;
}
inline uint16_t
l2seg_member_lif_id (uint32_t ifindex)
{
    return static_cast<uint16_t>(ifindex & 0xFFFF);
}

// Stands for "no lport": the member cannot be converted.
constexpr uint32_t LPORT_INVALID = 0xFFFFFFFF;

// The logical port of a member interface: a LIF's (kind 7, its id in the
// low 16 bits) or an uplink's (kind 4). LPORT_INVALID, after a log line,
// for any other kind and for a member that no longer exists.
uint32_t ifindex_to_lport(uint32_t ifindex);

class l2seg_impl : public impl_base {
public:
    static constexpr uint32_t KEY_SIZE = 17;
    static constexpr uint32_t ID_SIZE = sizeof(uint16_t);
    static constexpr uint32_t INTF_SIZE = sizeof(qdx_l2seg_intf_s);
    static constexpr uint16_t TRUNK_VLAN = 4096;
    static constexpr uint32_t NUM_REPL_LISTS = 3;

    // A programmed segment with its first member, or null with nothing
    // kept: the lists and the id it took are given back.
    static l2seg_impl *factory(qdx_l2seg_spec_s *spec);
    static void destroy(l2seg_impl *seg);

    // The key functions of the segment store's tables.
    static void *l2seg_key_func_get(void *entry);
    static void *l2seg_id_func_get(void *entry);
    static void *l2seg_intf_func_get(void *entry);

    // Adds (or removes) the member to the requested lists, rewriting the
    // l2seg entry when a LIF count moves between 0 and 1; 44 on a failure,
    // with the lists already handled changed. A member that cannot be
    // converted to an lport is refused with 44 and nothing changed.
    sdk::sdk_ret_t update_replication(const qdx_l2seg_intf_s *member, bool add, bool bcast,
                                      bool unknown_mcast, bool unknown_ucast);
    // As update_replication, also counting the member in (or out); a
    // member that no list took (or gave up) is not counted.
    sdk::sdk_ret_t insert_replication(const qdx_l2seg_intf_s *member, bool bcast,
                                      bool unknown_mcast, bool unknown_ucast);
    sdk::sdk_ret_t remove_replication(const qdx_l2seg_intf_s *member, bool bcast,
                                      bool unknown_mcast, bool unknown_ucast);

    // Takes everything the segment holds off the chip and gives back its
    // lists and id.
    using impl_base::cleanup_hw;
    sdk::sdk_ret_t cleanup_hw(void);

    uint32_t num_lifs(void) const { return static_cast<uint32_t>(lifs_.size()); }
    // The LIF members whose LIF is a VLAN trunk.
    uint32_t num_trunk_lifs(void) const;
    bool lif_exists(qdx_l2seg_intf_s member) const { return lifs_.count(member.ifindex) != 0; }

    uint32_t key_type(void) const { return key_type_; }
    const uint8_t *key(void) const { return key_; }
    uint16_t seg_id(void) const { return seg_id_; }
    const qdx_l2seg_intf_s &intf(void) const { return intf_; }
    uint32_t repl_base(void) const { return repl_base_; }
    uint32_t num_intfs(void) const { return num_intfs_; }
    uint32_t num_bcast(void) const { return num_bcast_; }
    uint32_t num_unknown_mcast(void) const { return num_unknown_mcast_; }
    uint32_t num_unknown_ucast(void) const { return num_unknown_ucast_; }

    sdk::lib::ht_ctxt_t *ht_ctxt(void) { return &ht_ctxt_; }
    sdk::lib::ht_ctxt_t *id_ht_ctxt(void) { return &id_ht_ctxt_; }
    sdk::lib::ht_ctxt_t *intf_ht_ctxt(void) { return &intf_ht_ctxt_; }

private:
    l2seg_impl() = default;
    ~l2seg_impl() override = default;

    sdk::sdk_ret_t program(const qdx_l2seg_spec_s *spec);
    sdk::sdk_ret_t write_entry(bool update);
    sdk::sdk_ret_t add_vlan_mapping(void);
    sdk::sdk_ret_t remove_vlan_mapping(void);
    // The trunk segment of this segment's interface, or null after a log
    // line.
    l2seg_impl *trunk_segment(void) const;
    // The lists' changes once the member's lport is known; changed counts
    // the lists that took the change.
    sdk::sdk_ret_t update_lists(const qdx_l2seg_intf_s *member, uint32_t lport, bool add,
                                const bool wanted[NUM_REPL_LISTS], uint32_t *changed);
    // insert_replication and remove_replication.
    sdk::sdk_ret_t change_member(const qdx_l2seg_intf_s *member, bool add,
                                 const bool wanted[NUM_REPL_LISTS]);
    uint32_t *list_count(uint32_t list);
    // Puts a LIF member into the LIF set, or takes it out; other kinds are
    // not kept there.
    void set_lif_member(uint32_t ifindex, bool member);

    uint32_t key_type_ = 0;
    uint8_t key_[KEY_SIZE] = {};
    uint16_t seg_id_ = 0;
    qdx_l2seg_intf_s intf_ = {};
    uint32_t repl_base_ = 0;
    // Set when this segment wrote its vlan_mapping entry, under the trunk
    // segment's id of that time.
    bool vlan_mapped_ = false;
    uint16_t vlan_mapping_trunk_id_ = 0;
    uint32_t num_intfs_ = 0;
    uint32_t num_bcast_ = 0;
    uint32_t num_unknown_mcast_ = 0;
    uint32_t num_unknown_ucast_ = 0;
    std::set<uint32_t> lifs_;
    sdk::lib::ht_ctxt_t ht_ctxt_ = {};
    sdk::lib::ht_ctxt_t id_ht_ctxt_ = {};
    sdk::lib::ht_ctxt_t intf_ht_ctxt_ = {};
};

}    // namespace api::impl
