// What every API object of the core carries, and the context of one object
// operation that the core hands to the object's implementation.
#pragma once

#include <cstdint>

#include "api/if_spec.hpp"
#include "api/impl/impl_types.hpp"
#include "api/obj_base.hpp"

namespace api {

class api_base : public obj_base {
public:
    // The implementation has taken its resources: they are released when the
    // operation fails or the object goes.
    static constexpr uint8_t FLAG_RESOURCES_RESERVED = 4;

    void set_rsvd_rsc(void) { flags_ |= FLAG_RESOURCES_RESERVED; }
    bool rsvd_rsc(void) const { return flags_ & FLAG_RESOURCES_RESERVED; }
    uint8_t flags(void) const { return flags_; }

protected:
    uint8_t flags_ = 0;
};

// The parameters of one API call: a header of the core's batch, then the
// record the object is made with (its spec).
struct api_params_s {
    uint64_t batch_hdr;
    qdx_if_spec_s if_spec;
};

// Bits of an update's bitmap: what the update changes.
enum api_upd_bit_e : uint64_t {
    API_UPD_ADMIN_STATE = 1ull << 0,
    API_UPD_MAC = 1ull << 5,
};

struct api_obj_ctxt_s {
    api_op_e api_op;
    api_params_s *api_params;
    uint64_t upd_bmap;    // updates only
};

}    // namespace api
