// The staging buffer of firmware updates: the partition's "fwupdate"
// region, mapped into the process once.
#pragma once

#include <cstdint>

class PdClient;

struct fw_buffer_s {
    bool ready;
    uint64_t base;
    uint32_t size;
    void *mapping;
};

// Locates and maps the buffer; false (after an error line) when the region
// is missing, empty or cannot be mapped. Once mapped, later calls with the
// same client do nothing.
bool FwUpdateInit(PdClient *pd);
// Unmaps the buffer of a client that goes away, so that a later client,
// even one at the same address, maps its own partition's.
void FwUpdateRelease(const PdClient *pd);
const fw_buffer_s &fw_buffer(void);
