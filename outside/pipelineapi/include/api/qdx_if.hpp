// The interface read and update that other processes reach through the
// agent's IPC requests. Both work on the interface store of the API core.
#pragma once

#include <cstdint>

#include "api/if_spec.hpp"
#include "sdk/sdk_ret.hpp"

// The interface's spec and status; ENTRY_NOT_FOUND for an unknown key,
// INVALID_ARG for a null argument or before the API core has started.
sdk::sdk_ret_t qdx_if_read(const qdx_obj_key_s *key, qdx_if_info_s *info);
// Changes what the spec holds differently from the interface in the store
// (its admin state, and a host interface's MAC) at once; bctxt is the
// batch it would join and must be 0 (a batch of one call). ENTRY_NOT_FOUND
// for an unknown key, INVALID_OP for a batch, else the update's result.
sdk::sdk_ret_t qdx_if_update(qdx_if_spec_s *spec, uint64_t bctxt);
