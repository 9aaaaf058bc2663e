// Where a virtual function sits in its class's virtual table, for tests
// that keep operations in the slots their callers were built against.
#pragma once

#include <cstdint>
#include <cstring>

namespace sdk::test {

// The slot of a pointer to a virtual member function (the Itanium ABI
// keeps 1 + the slot's byte offset in its first word), or -1 for a
// function that is not virtual.
template <typename Member>
int
vtable_slot (Member member)
{
    static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
    uintptr_t words[2];
    memcpy(words, &member, sizeof(words));
    return words[0] & 1 ? static_cast<int>((words[0] - 1) / sizeof(void *)) : -1;
}

}    // namespace sdk::test
