/*
 * First-fit placement of page-aligned blocks within one region, with a start-ordered map of used
 * blocks that every allocation and explicit take is checked against.
 */
#include "qstate_blocks.hpp"

#include <iterator>

namespace sdk::platform::utils {

namespace {

uint64_t
page_up (uint64_t addr)
{
    return (addr + qstate_blocks::PAGE - 1) & ~(qstate_blocks::PAGE - 1);
}

}    // namespace

uint64_t
qstate_blocks::alloc (uint64_t size)
{
    // A region starting at 0 searches from 1, which rounds up to 4096, so page 0 is skipped.
    uint64_t candidate = page_up(start_ ? start_ : 1);
    for (const auto &[used_start, used_size] : used_) {
        if (candidate <= used_start && size <= used_start - candidate) {
            break;
        }
        if (used_start + used_size > candidate) {
            candidate = page_up(used_start + used_size);
        }
    }
    // Subtracting from end_ instead of adding to candidate keeps a huge size from wrapping past
    // the check.
    if (candidate >= end_ || size > end_ - candidate) {
        return 0;
    }
    used_[candidate] = size;
    return candidate;
}

bool
qstate_blocks::take (uint64_t addr, uint64_t size)
{
    if (addr == 0 || addr < start_ || addr >= end_ || size > end_ - addr) {
        return false;
    }
    // With used blocks disjoint, only the neighbours on either side of addr can overlap.
    auto next = used_.lower_bound(addr);
    if (next != used_.end() && next->first - addr < size) {
        return false;
    }
    if (next != used_.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second > addr) {
            return false;
        }
    }
    used_[addr] = size;
    return true;
}

}    // namespace sdk::platform::utils
