// The API core's state stores, by module and table: the store of version v
// of a module's table is named "<module>_<table>_v<v>".
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/lib/shmstore/shmstore.hpp"

// Creates the store with size bytes (an existing store keeps its own), or
// opens an existing one; null on every failure, and for a name of 256
// characters or more.
sdk::lib::shmstore *qdx_store_init(const char *module, const char *table, uint8_t version,
                                   size_t size, bool create);
