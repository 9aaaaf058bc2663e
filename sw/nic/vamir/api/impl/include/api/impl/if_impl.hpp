// An interface's implementation object. For an uplink it holds the
// uplink's LIF hardware id and lport and binds the uplink in the pipeline;
// for a host interface it turns admin-state and MAC changes into the host
// device's up and down broadcasts and the API core's MAC update. It also
// tells the LIFs pinned to an uplink whether the uplink's unknown-unicast
// replication can be skipped.
#pragma once

#include <cstdint>
#include <set>

#include "api/if_spec.hpp"
#include "api/if_state.hpp"
#include "api/impl/impl_base.hpp"
#include "api/qdx_obj_key.hpp"
#include "sdk/sdk_ret.hpp"

namespace api::impl {

class lif_impl;
class vamir_lif_impl;

// The host device up and down broadcasts, which carry the LIF id at offset 8
// of an 80-byte payload.
enum host_dev_event_e : uint32_t {
    HOST_DEV_EVENT_UP = 19,
    HOST_DEV_EVENT_DOWN = 20,
};
constexpr uint32_t HOST_DEV_EVENT_LEN = 80;
constexpr uint32_t HOST_DEV_EVENT_LIF_OFFSET = 8;

class if_impl : public impl_base {
public:
    static constexpr uint16_t NO_ID = 0xFFFF;

    // A block from the interface state with no ids; null when there is none.
    static if_impl *factory(qdx_if_spec_s *spec);
    static void destroy(if_impl *impl);
    static sdk::sdk_ret_t free(if_impl *impl);

    impl_base *clone(void) override;
    // An uplink's creation takes its LIF hardware id and lport; the API
    // object is marked as holding resources first, so that a failure is
    // released.
    sdk::sdk_ret_t reserve_resources(api::api_base *api_obj, api::api_base *orig_obj,
                                     api::api_obj_ctxt_s *obj_ctxt) override;
    sdk::sdk_ret_t nuke_resources(api::api_base *api_obj) override;
    // Gives an uplink's ids back, those it holds only.
    sdk::sdk_ret_t release_resources(api::api_base *api_obj) override;
    sdk::sdk_ret_t program_hw(api::api_base *api_obj, api::api_obj_ctxt_s *obj_ctxt) override;
    sdk::sdk_ret_t reprogram_hw(api::api_base *api_obj, unsigned long epoch,
                                api::api_obj_ctxt_s *obj_ctxt) override;
    sdk::sdk_ret_t cleanup_hw(api::api_base *api_obj, api::api_obj_ctxt_s *obj_ctxt) override;
    sdk::sdk_ret_t update_hw(api::api_base *orig_obj, api::api_base *curr_obj,
                             api::api_obj_ctxt_s *obj_ctxt) override;
    // Create, delete or update (api_op); INVALID_OP for any other.
    sdk::sdk_ret_t activate_hw(api::api_base *orig_obj, api::api_base *curr_obj,
                               unsigned long epoch, api_op_e api_op,
                               api::api_obj_ctxt_s *obj_ctxt) override;
    sdk::sdk_ret_t reactivate_hw(api::api_base *api_obj, unsigned long epoch,
                                 api::api_obj_ctxt_s *obj_ctxt) override;
    // Fills the qdx_if_info_s at info: the index, an uplink's LIF hardware
    // id, a host interface's LIF, name and MAC. ENTRY_NOT_FOUND when a host
    // interface has no LIF.
    sdk::sdk_ret_t read_hw(api::api_base *api_obj, void *key, void *info) override;

    // Rewrites the skip flag and pinned lport of the uplink's lif_mapping
    // entry from its promiscuous LIFs; ERR on any failure.
    sdk::sdk_ret_t update_lif_mapping(api::if_entry *uplink);
    // Whether the uplink's unknown-unicast replication can be skipped, and
    // the lport its only promiscuous LIF takes it at: skipped with none;
    // with one, skipped (lif given: only when it is that LIF), the lport
    // found when no lif is given; never with two or more. ERR when the one
    // LIF is not in the LIF store.
    sdk::sdk_ret_t compute_skip_ukuc_replication(api::if_entry *uplink, vamir_lif_impl *lif,
                                                 bool *skip, uint16_t *lport);
    // The LIF of a host interface: the LIF id is the key's low 24 bits.
    static lif_impl *lif_from_host_if(const qdx_obj_key_s &host_if_key);

    uint16_t lif_hw_id(void) const { return lif_hw_id_; }
    uint16_t lport(void) const { return lport_; }
    // The LIFs pinned to this uplink that receive in promiscuous mode.
    std::set<uint16_t> &promisc_lifs(void) { return promisc_lifs_; }

private:
    if_impl() = default;
    ~if_impl() override = default;

    sdk::sdk_ret_t activate_create_(unsigned long epoch, api::if_entry *entry,
                                    qdx_if_spec_s *spec);
    sdk::sdk_ret_t activate_update_(unsigned long epoch, api::if_entry *orig,
                                    api::if_entry *curr, api::api_obj_ctxt_s *obj_ctxt);
    sdk::sdk_ret_t activate_host_if_update_(api::if_entry *orig, api::if_entry *curr,
                                            qdx_if_spec_s *spec, api::api_obj_ctxt_s *obj_ctxt);

    uint16_t lif_hw_id_ = NO_ID;
    uint16_t lport_ = NO_ID;
    std::set<uint16_t> promisc_lifs_;
};

}    // namespace api::impl
