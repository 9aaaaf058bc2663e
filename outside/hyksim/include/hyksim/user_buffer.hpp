// The tool side of user memory: a buffer whose address a module gets lies
// in a reserved, inaccessible range, so that a module dereferencing it
// faults at once; the test reaches the bytes through bytes().
#pragma once

#include <cstddef>
#include <cstdint>

#include "hyk/usermem.h"

namespace hyksim {

class user_buffer {
public:
    explicit user_buffer(size_t size);
    ~user_buffer();
    user_buffer(const user_buffer &) = delete;
    user_buffer &operator=(const user_buffer &) = delete;

    hyk_UserVA address(void) const { return address_; }
    unsigned char *bytes(void) { return bytes_; }
    size_t size(void) const { return size_; }

private:
    hyk_UserVA address_;
    unsigned char *bytes_;
    size_t size_;
};

// Gives the tool's address for bytes the kernel holds (a mapping of
// machine memory), or 0 when the reserved range is full.
hyk_UserVA user_map(void *bytes, size_t size);
// Forgets the address; HYK_NOT_FOUND when it is not mapped.
HYK_ReturnStatus user_unmap(hyk_UserVA address);

}    // namespace hyksim
