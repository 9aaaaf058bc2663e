// The shared-memory format of an operational log region: a 16-byte header
// and a ring of 256-byte chunks. The record with serial s sits in chunk
// s mod (chunk count); readers outside this system rely on this format.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk::operd {

using serial_t = int64_t;

constexpr size_t CHUNK_SIZE = 192;    // payload bytes of one chunk
constexpr int CHUNK_COUNT_MAX = 102400;

struct region_header_t {
    uint8_t severity;       // records of a higher severity value are not stored
    uint8_t initialised;
    uint16_t unused;
    int32_t chunk_count;
    serial_t next_serial;    // the serial of the next reservation
};

struct chunk_t {
    serial_t serial;
    serial_t first_serial;    // the serial of the record's first chunk
    uint8_t busy;             // cleared in the first chunk once the record is complete
    uint8_t unused1[7];
    uint64_t size;            // bytes from this chunk's payload to the record's end
    // The first chunk only:
    uint8_t encoder;
    uint8_t unused2[3];
    int32_t pid;
    uint8_t severity;
    uint8_t unused3[7];
    int64_t tv_sec;
    int64_t tv_usec;
    uint8_t data[CHUNK_SIZE];
};

static_assert(sizeof(region_header_t) == 16);
static_assert(sizeof(chunk_t) == 256);
static_assert(offsetof(chunk_t, size) == 24 && offsetof(chunk_t, encoder) == 32 &&
              offsetof(chunk_t, pid) == 36 && offsetof(chunk_t, severity) == 40 &&
              offsetof(chunk_t, tv_sec) == 48 && offsetof(chunk_t, data) == 64);

}    // namespace sdk::operd
