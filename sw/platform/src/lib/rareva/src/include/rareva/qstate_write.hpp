// Writing the queue states that the P4+ programs read. Every offload device
// writes them this one way: the bytes, a full barrier so that the chip sees
// the whole write, then the P4+ caches of exactly those bytes invalidated.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

// action: the caches to invalidate (sdk::asic::pd::p4plus_cache_action_t).
// Fails when card memory refuses the write (nothing is invalidated then)
// or the invalidation is refused.
sdk::sdk_ret_t qstate_write(uint64_t addr, const void *data, uint32_t size, uint32_t action);
