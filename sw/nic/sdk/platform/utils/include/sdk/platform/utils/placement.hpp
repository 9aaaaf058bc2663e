// Objects of the library placed, zeroed, in a managed area when one is
// given, else on the heap.
#pragma once

#include <cstdlib>
#include <new>

#include "sdk/lib/shmmgr/shmmgr.hpp"

namespace sdk::platform::utils {

// Null when the heap has no room; a full managed area raises its error.
template <typename T>
T *
place_object (sdk::lib::shmmgr *mmgr)
{
    void *mem = mmgr ? mmgr->alloc(sizeof(T), 4, true) : calloc(1, sizeof(T));
    return mem ? new (mem) T() : nullptr;
}

template <typename T>
void
release_object (T *obj, sdk::lib::shmmgr *mmgr)
{
    obj->~T();
    if (mmgr) {
        mmgr->free(obj);
    } else {
        ::free(obj);
    }
}

}    // namespace sdk::platform::utils
