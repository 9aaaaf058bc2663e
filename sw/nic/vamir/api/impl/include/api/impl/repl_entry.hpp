// One replication of a multicast replication list: 8 bytes, bit 0 the
// lowest bit of byte 0, whose fields say where a copy of the packet goes.
#pragma once

#include <cstdint>

namespace api::impl {

constexpr uint32_t REPL_DATA_SIZE = 8;

enum repl_type_e : uint32_t {
    REPL_TYPE_DEFAULT = 0,
    REPL_TYPE_CPU_REL_COPY = 1,
    REPL_TYPE_HONOR_INGRESS = 2,
    REPL_TYPE_INVALID = 3,
};

const char *repl_type_to_str(uint32_t type);

// Writes the fields of one replication's data into buf (at most len
// bytes) and returns the length the formatting produced.
int repl_entry_data_to_str(void *data, char *buf, uint32_t len);

}    // namespace api::impl
