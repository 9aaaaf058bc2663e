// Module names and ids, default heaps, use counts and the per-world
// identity stack.
#include <cstring>
#include <mutex>

#include "abort.hpp"
#include "hyk/module.h"
#include "hykbase/runtime.h"
#include "kernel_state.hpp"

namespace {

// The loaded module with the id; the kernel's lock is held.
hyksim::module_s *
find (hyk_ModuleID id)
{
    for (hyksim::module_s &m : hyksim::kernel().modules) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

}    // namespace

extern "C" {

HYK_ReturnStatus
hyk_NameInitialize (hyk_Name *name, const char *text)
{
    if (name == nullptr || text == nullptr) {
        return HYK_BAD_PARAM;
    }
    // strlcpy returns the length of the whole source, so a result equal to the field's size or
    // above means truncation. The field then still holds the shortened, terminated text.
    const size_t length = HYKRT(strlcpy)(name->string, text, sizeof name->string);
    return length < sizeof name->string ? HYK_OK : HYK_NAME_TOO_LONG;
}

const char *
hyk_NameToString (const hyk_Name *name)
{
    return name->string;
}

HYK_ReturnStatus
hyk_ModuleGetName (hyk_ModuleID id, char *name, size_t length)
{
    std::lock_guard<std::mutex> guard(hyksim::kernel().lock);
    // The pointer from find is used only under the lock, since unloading erases the entry from the
    // same list. An unknown id is reported before a bad buffer is.
    const hyksim::module_s *m = find(id);
    if (m == nullptr) {
        return HYK_NOT_FOUND;
    }
    if (name == nullptr || length == 0) {
        return HYK_BAD_PARAM;
    }
    return HYKRT(strlcpy)(name, m->name.c_str(), length) < length ? HYK_OK : HYK_NAME_TOO_LONG;
}

const char *
Mod_GetName (hyk_ModuleID id)
{
    std::lock_guard<std::mutex> guard(hyksim::kernel().lock);
    const hyksim::module_s *m = find(id);
    return m == nullptr ? nullptr : m->name.c_str();
}

HYK_ReturnStatus
hyk_ModuleFindByName (const char *name, hyk_ModuleID *id)
{
    if (name == nullptr || id == nullptr) {
        return HYK_BAD_PARAM;
    }
    std::lock_guard<std::mutex> guard(hyksim::kernel().lock);
    for (const hyksim::module_s &m : hyksim::kernel().modules) {
        if (m.name == name) {
            *id = m.id;
            return HYK_OK;
        }
    }
    return HYK_NOT_FOUND;
}

HYK_ReturnStatus
hyk_ModuleSetHeapID (hyk_ModuleID id, hyk_HeapID heap)
{
    std::lock_guard<std::mutex> guard(hyksim::kernel().lock);
    hyksim::module_s *m = find(id);
    if (m == nullptr) {
        return HYK_NOT_FOUND;
    }
    m->heap = heap;
    return HYK_OK;
}

// A count above zero makes unload_module answer HYK_BUSY, so each increment needs a matching
// decrement before the module can go.
HYK_ReturnStatus
hyk_ModuleIncUseCount (hyk_ModuleID id)
{
    std::lock_guard<std::mutex> guard(hyksim::kernel().lock);
    hyksim::module_s *m = find(id);
    if (m == nullptr) {
        return HYK_NOT_FOUND;
    }
    m->uses++;
    return HYK_OK;
}

HYK_ReturnStatus
hyk_ModuleDecUseCount (hyk_ModuleID id)
{
    std::lock_guard<std::mutex> guard(hyksim::kernel().lock);
    hyksim::module_s *m = find(id);
    if (m == nullptr) {
        return HYK_NOT_FOUND;
    }
    // The count never goes below zero: a surplus decrement is refused and changes nothing.
    if (m->uses == 0) {
        return HYK_BAD_PARAM;
    }
    m->uses--;
    return HYK_OK;
}

// load_module and unload_module push the module's id around init_module and cleanup_module and pop
// it afterwards. Pushes nest, so a pop brings back the previous identity.
void
hyk_ModulePushId (hyk_ModuleID id)
{
    hyksim::identity_stack().push_back(id);
}

void
hyk_ModulePopId (void)
{
    // An unmatched pop is reported as fatal ahead of pop_back, which is undefined on an empty
    // container.
    if (hyksim::identity_stack().empty()) {
        hyksim::fatal("hyk_ModulePopId without a pushed module id");
    }
    hyksim::identity_stack().pop_back();
}

// Replaces the whole stack with this single id, whatever was pushed before, so just one pop can
// follow without a new push.
void
hyksim_identity_adopt (hyk_ModuleID module)
{
    hyksim::identity_stack().assign(1, module);
}

void
World_PushModInf (hyk_ModuleID id)
{
    hyk_ModulePushId(id);
}

void
World_PopModInf (void)
{
    hyk_ModulePopId();
}

}    // extern "C"
