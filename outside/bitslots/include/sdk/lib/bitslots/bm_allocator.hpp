// A bitmap of fixed-size units, one bit each (set = taken), kept a 64-bit
// word at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace sdk::lib {

class BMAllocator {
public:
    // num_units units, all free.
    explicit BMAllocator(uint64_t num_units);

    // Takes the first run of n free units whose first index is a multiple
    // of align_units; returns that index, or -1 when there is none.
    int64_t Alloc(uint64_t n, uint64_t align_units = 1);
    // Takes [first, first + n) when every unit of it is free; returns
    // first, or -1.
    int64_t CheckAndReserve(uint64_t first, uint64_t n);
    // Frees [first, first + n); units outside the bitmap are ignored.
    void Free(uint64_t first, uint64_t n);
    // True when [first, first + n) lies in the bitmap and is entirely free.
    bool IsFree(uint64_t first, uint64_t n) const;

    uint64_t size(void) const { return num_units_; }

private:
    bool in_range(uint64_t first, uint64_t n) const
    {
        return n > 0 && first < num_units_ && n <= num_units_ - first;
    }
    // The first taken unit in [from, to), or to.
    uint64_t first_taken(uint64_t from, uint64_t to) const;
    // The first free unit in [from, to), or to.
    uint64_t first_free(uint64_t from, uint64_t to) const;
    void set_range(uint64_t first, uint64_t n, bool taken);

    uint64_t num_units_;
    std::vector<uint64_t> words_;
};

}    // namespace sdk::lib
