// A file below the card root mapped shared into the process, as the port
// libraries keep the state other processes read back.
#pragma once

#include <cstddef>

namespace pcieport {

// Maps `path` (a card path) of exactly `size` bytes, creating it (mode
// 0600, zero-filled, its directory too) when missing. Null when the path
// has no place below the card root, or the file there has another size:
// it is then someone else's and is left alone.
void *map_card_file(const char *path, size_t size);

}    // namespace pcieport
