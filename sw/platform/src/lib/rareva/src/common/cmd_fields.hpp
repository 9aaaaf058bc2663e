// Fields of the host's command, completion and data records by byte offset
// (little endian, unaligned), as the host interface lays them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

template <typename T>
T
rec_get (const void *rec, size_t offset)
{
    T value;
    memcpy(&value, static_cast<const uint8_t *>(rec) + offset, sizeof(value));
    return value;
}

template <typename T>
void
rec_put (void *rec, size_t offset, T value)
{
    memcpy(static_cast<uint8_t *>(rec) + offset, &value, sizeof(value));
}
