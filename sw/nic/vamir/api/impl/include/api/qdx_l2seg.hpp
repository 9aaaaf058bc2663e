// The L2 segment entries by which the interface and LIF implementations
// make, change, read and remove segments. Every lookup goes by the key's
// interface (key type 0).
#pragma once

#include "api/impl/l2seg_impl.hpp"
#include "sdk/sdk_ret.hpp"

extern "C" {

// 0; INVALID_ARG for a null spec; MAX when no segment could be made;
// HW_PROGRAM_ERR, with everything the segment took given back, when it
// cannot be recorded (its key is taken, or its key type is unknown).
sdk::sdk_ret_t qdx_l2seg_create(qdx_l2seg_spec_s *spec);
// Adds (oper 0) or removes (oper 1) the member spec->intf to or from the
// lists its flags name. 0; INVALID_ARG for a null spec; HW_PROGRAM_ERR for
// an unknown segment or a failed addition or removal.
sdk::sdk_ret_t qdx_l2seg_update(qdx_l2seg_spec_s *spec);
bool qdx_l2seg_exists(qdx_l2seg_spec_s *key);
// Writes the segment id and the member count into info, leaving its spec
// as it was. 0; INVALID_ARG for a null argument; HW_PROGRAM_ERR for an
// unknown segment.
sdk::sdk_ret_t qdx_l2seg_read(qdx_l2seg_spec_s *key, qdx_l2seg_info_s *info);
// 0; INVALID_ARG for a null key; HW_PROGRAM_ERR, changing nothing, for an
// unknown segment.
sdk::sdk_ret_t qdx_l2seg_delete(qdx_l2seg_spec_s *key);

}
