// The interface operations of the API core. Each drives the interface's
// implementation object as the core's batches do: create takes an object
// from the implementation layer's factory, reserves its resources, programs
// and activates it; update activates the change with its bitmap; delete
// deactivates the object, releases its resources and frees it. Every call
// is logged with its arguments and may be made to fail once (callrecord).
#pragma once

#include <cstdint>

#include "api/if_spec.hpp"
#include "sdk/sdk_ret.hpp"

namespace api {

// An uplink's entry holds the link manager's port of its number (none when
// the link manager has no such port). ENTRY_EXISTS for a key or an index in
// the store, OOM when the layer makes no object,
// else the first failure of the object's operations (the object is then
// released and freed, and the store keeps nothing).
sdk::sdk_ret_t if_create(qdx_if_spec_s *spec);
// upd_bmap: api_upd_bit_e. ENTRY_NOT_FOUND for an unknown key, else the
// activation's result; the entry takes the new admin state and MAC only
// when it succeeds.
sdk::sdk_ret_t if_update(qdx_if_spec_s *spec, uint64_t upd_bmap);
// ENTRY_NOT_FOUND for an unknown key.
sdk::sdk_ret_t if_delete(const qdx_obj_key_s *key);
// The entry's spec and the implementation's status; ENTRY_NOT_FOUND for an
// unknown key.
sdk::sdk_ret_t if_read(const qdx_obj_key_s *key, qdx_if_info_s *info);

}    // namespace api
