// Fast slabs: objects made (and constructed) once, at most max of them,
// and kept on the slab's free list between uses, where the address
// sanitizer guards them.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "abort.hpp"
#include "fault.hpp"
#include "hyk/heap.h"
#include "kernel_state.hpp"
#include "poison.hpp"

// Hands out fixed-size objects from named slabs and takes them back. An object is in one of two
// places: on the free list, poisoned, or in the set of those out, unpoisoned. Allocation prefers
// the free list and makes a new object only below the maximum; freeing moves the object back
// without destroying it. Destructors run when the slab itself is released. A global set of live
// slabs backs the leak report and the handle check on destroy.
struct hyksim_slab {
    std::string name;
    uint32_t group;
    size_t size;
    size_t align;
    uint32_t max;
    FastSlab_Ctor ctor;
    FastSlab_Dtor dtor;
    std::mutex lock;
    std::vector<void *> free_list;
    std::unordered_set<void *> out;
    size_t made = 0;
};

namespace {

struct slabs_s {
    std::mutex lock;
    std::set<hyksim_slab *> live;
};

slabs_s &
slabs (void)
{
    static slabs_s s;
    return s;
}

// A new object, constructed; the slab's lock is held.
void *
make_object (hyksim_slab *slab)
{
    void *object = nullptr;
    if (posix_memalign(&object, slab->align, slab->size) != 0) {
        return nullptr;
    }
    // The constructor, or the caller when there is none, finds 0xA5 bytes here and cannot count on
    // zeroed memory.
    std::memset(object, 0xA5, slab->size);
    if (slab->ctor != nullptr) {
        slab->ctor(object);
    }
    // Counts objects made, not objects in use, and does not fall on a free; the maximum is
    // compared with it.
    slab->made++;
    return object;
}

void
release (hyksim_slab *slab)
{
    for (void *object : slab->free_list) {
        // Objects on the free list are poisoned, so the guard has to be lifted before the
        // destructor reads them.
        hyksim::unpoison(object, slab->size);
        if (slab->dtor != nullptr) {
            slab->dtor(object);
        }
        std::free(object);
    }
    delete slab;
}

void
report_slabs (hyksim::leak_report *report)
{
    std::lock_guard<std::mutex> guard(slabs().lock);
    for (hyksim_slab *slab : slabs().live) {
        // The global lock is taken before the slab's own, the same order as in
        // FastSlab_DestroyWithCheck; the reverse order could deadlock.
        std::lock_guard<std::mutex> slab_guard(slab->lock);
        report->add("slab", slab->name + " not destroyed, " + std::to_string(slab->out.size()) +
                                " objects out");
    }
}

void
reclaim_slabs (void)
{
    std::lock_guard<std::mutex> guard(slabs().lock);
    for (hyksim_slab *slab : slabs().live) {
        for (void *object : slab->out) {
            // Objects still out are freed without their destructor. They were unpoisoned when
            // handed out, and release() only covers the free list.
            std::free(object);
        }
        release(slab);
    }
    slabs().live.clear();
}

const hyksim::leak_reporter_registration registration({"slabs", report_slabs, reclaim_slabs});

}    // namespace

extern "C" {

FastSlab *
FastSlab_Create (const char *name, uint32_t group, size_t size, size_t align, uint32_t min,
                 uint32_t max, FastSlab_Ctor ctor, FastSlab_Dtor dtor)
{
    return hyksim::fallible("FastSlab_Create", [&]() -> FastSlab * {
        // The last test admits powers of two only: 16 & 15 is 0, but 24 & 23 is 16 and is refused.
        if (name == nullptr || size == 0 || min > max || max == 0 || align == 0 ||
            (align & (align - 1)) != 0) {
            return nullptr;
        }
        auto *slab = new hyksim_slab{};
        slab->name = name;
        slab->group = group;
        // Rounds up to a multiple of the alignment: size 20 with alignment 8 gives 27 / 8 * 8 =
        // 24.
        slab->size = (size + align - 1) / align * align;
        // posix_memalign refuses alignments below the size of a pointer, so smaller ones are
        // raised to it.
        slab->align = align < sizeof(void *) ? sizeof(void *) : align;
        slab->max = max;
        slab->ctor = ctor;
        slab->dtor = dtor;
        for (uint32_t i = 0; i < min; i++) {
            void *object = make_object(slab);
            if (object == nullptr) {
                // The slab is not in the live set yet, so the objects made so far can go without
                // any other cleanup.
                release(slab);
                return nullptr;
            }
            hyksim::poison(object, slab->size);
            slab->free_list.push_back(object);
        }
        std::lock_guard<std::mutex> guard(slabs().lock);
        slabs().live.insert(slab);
        return slab;
    });
}

void *
FastSlab_Alloc (FastSlab *slab)
{
    return hyksim::fallible("FastSlab_Alloc", [&]() -> void * {
        std::lock_guard<std::mutex> guard(slab->lock);
        void *object = nullptr;
        if (!slab->free_list.empty()) {
            // The object freed last is reused first, and its constructor is not run again.
            object = slab->free_list.back();
            slab->free_list.pop_back();
            hyksim::unpoison(object, slab->size);
        } else if (slab->made < slab->max) {
            object = make_object(slab);
        }
        if (object != nullptr) {
            slab->out.insert(object);
        }
        return object;
    });
}

void
FastSlab_Free (FastSlab *slab, void *object)
{
    std::lock_guard<std::mutex> guard(slab->lock);
    // The erase doubles as the ownership check: a second free or a foreign pointer aborts before
    // the free list is changed.
    if (slab->out.erase(object) == 0) {
        hyksim::fatal("FastSlab_Free: %p is not an object out of slab %s (freed twice?)", object,
                      slab->name.c_str());
    }
    hyksim::poison(object, slab->size);
    slab->free_list.push_back(object);
}

HYK_ReturnStatus
FastSlab_DestroyWithCheck (FastSlab *slab)
{
    std::lock_guard<std::mutex> guard(slabs().lock);
    if (slabs().live.count(slab) == 0) {
        return HYK_INVALID_HANDLE;
    }
    {
        // This guard has its own scope because release() deletes the slab together with its mutex,
        // which must be unlocked by then.
        std::lock_guard<std::mutex> slab_guard(slab->lock);
        if (!slab->out.empty()) {
            return HYK_BUSY;
        }
    }
    slabs().live.erase(slab);
    release(slab);
    return HYK_OK;
}

}    // extern "C"
