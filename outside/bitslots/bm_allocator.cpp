/*
 * Keeps one bit per unit in 64-bit words and answers every query by scanning or masking those
 * words. Alloc alternates between looking for a taken unit inside a candidate run and for the next
 * free unit behind it, then marks the run it settles on; CheckAndReserve does the same test for a
 * run the caller names. Range checks come before the scans and updates, which index the words
 * without checking. There is no locking, so callers that share an allocator must serialise their
 * calls.
 */
#include "sdk/lib/bitslots/bm_allocator.hpp"

#include <algorithm>

namespace sdk::lib {

namespace {

constexpr uint64_t WORD_BITS = 64;

// Bits [lo, hi) of one word, 0 <= lo < hi <= 64.
uint64_t
word_mask (uint64_t lo, uint64_t hi)
{
    // A shift by 64 is undefined, so hi == 64 needs its own case. For lo = 60, hi = 64 the result
    // is the top four bits.
    uint64_t upto_hi = hi == WORD_BITS ? ~0ull : (1ull << hi) - 1;
    return upto_hi & ~((1ull << lo) - 1);
}

}    // namespace

BMAllocator::BMAllocator(uint64_t num_units)
    : num_units_(num_units), words_((num_units + WORD_BITS - 1) / WORD_BITS, 0)
{
}

uint64_t
BMAllocator::first_taken (uint64_t from, uint64_t to) const
{
    while (from < to) {
        uint64_t w = from / WORD_BITS, lo = from % WORD_BITS;
        // Clips the step to the current word: from = 60, to = 70 looks at bits 60 to 63 of word 0,
        // then bits 0 to 5 of word 1.
        uint64_t hi = std::min<uint64_t>(WORD_BITS, lo + (to - from));
        uint64_t bits = words_[w] & word_mask(lo, hi);
        if (bits) {
            return w * WORD_BITS + static_cast<uint64_t>(__builtin_ctzll(bits));
        }
        from += hi - lo;
    }
    return to;
}

uint64_t
BMAllocator::first_free (uint64_t from, uint64_t to) const
{
    while (from < to) {
        uint64_t w = from / WORD_BITS, lo = from % WORD_BITS;
        uint64_t hi = std::min<uint64_t>(WORD_BITS, lo + (to - from));
        uint64_t bits = ~words_[w] & word_mask(lo, hi);
        if (bits) {
            return w * WORD_BITS + static_cast<uint64_t>(__builtin_ctzll(bits));
        }
        from += hi - lo;
    }
    return to;
}

void
BMAllocator::set_range (uint64_t first, uint64_t n, bool taken)
{
    for (uint64_t end = first + n; first < end;) {
        uint64_t w = first / WORD_BITS, lo = first % WORD_BITS;
        uint64_t hi = std::min<uint64_t>(WORD_BITS, lo + (end - first));
        if (taken) {
            words_[w] |= word_mask(lo, hi);
        } else {
            words_[w] &= ~word_mask(lo, hi);
        }
        first += hi - lo;
    }
}

int64_t
BMAllocator::Alloc (uint64_t n, uint64_t align_units)
{
    if (align_units == 0) {
        align_units = 1;
    }
    uint64_t start = 0;
    // Ends the search once the run would pass the last unit; n == 0 fails at once and gives -1.
    while (in_range(start, n)) {
        uint64_t taken = first_taken(start, start + n);
        if (taken == start + n) {
            set_range(start, n, true);
            return static_cast<int64_t>(start);
        }
        // No run can start at or before a taken unit, nor in the taken run
        // it begins: a full region is passed a word at a time.
        uint64_t next_free = first_free(taken, num_units_);
        // Rounds up to the alignment: with units 0 to 2 taken and align_units 4, next_free is 3
        // and start becomes 4. With nothing free, next_free is num_units_ and the loop ends.
        start = (next_free + align_units - 1) / align_units * align_units;
    }
    return -1;
}

int64_t
BMAllocator::CheckAndReserve (uint64_t first, uint64_t n)
{
    if (!IsFree(first, n)) {
        return -1;
    }
    set_range(first, n, true);
    return static_cast<int64_t>(first);
}

void
BMAllocator::Free (uint64_t first, uint64_t n)
{
    if (first >= num_units_) {
        return;
    }
    // Clipping n to the units left keeps set_range inside words_ and first + n from wrapping.
    set_range(first, std::min(n, num_units_ - first), false);
}

bool
BMAllocator::IsFree (uint64_t first, uint64_t n) const
{
    // in_range must come first: it makes first + n free of overflow and keeps first_taken inside
    // words_.
    return in_range(first, n) && first_taken(first, first + n) == first + n;
}

}    // namespace sdk::lib
