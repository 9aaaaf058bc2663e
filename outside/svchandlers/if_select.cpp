/*
 * Walks the interfaces of a get and hands their keys one at a time to the caller's `answer`, which
 * does the lookup and fills the response.
 */
#include "if_select.hpp"

#include <cstring>
#include <vector>

#include "api/if_state.hpp"
#include "api/qdx_state.hpp"

namespace svc {

types::ApiStatus
answer_ifs_asked (const ids_t &ids, const std::function<bool(const qdx_obj_key_s &)> &answer)
{
    const api::if_state *store = api::g_qdx_state->if_db();
    if (ids.empty()) {
        for (uint32_t ifindex : store->ifindexes()) {
            // An interface removed since the listing is no longer asked for.
            if (const api::if_entry *entry = store->find(&ifindex)) {
                answer(entry->key());
            }
        }
        return types::API_STATUS_OK;
    }
    for (const std::string &id : ids) {
        // The copy below takes a fixed number of bytes whatever the Id holds, so a shorter one
        // must be turned away first.
        if (id.size() != qdx_obj_key_s::KEY_LEN) {
            return types::API_STATUS_INVALID_ARG;
        }
        qdx_obj_key_s key;
        memcpy(key.id, id.data(), sizeof(key.id));
        if (!answer(key)) {
            return types::API_STATUS_NOT_FOUND;
        }
    }
    return types::API_STATUS_OK;
}

}    // namespace svc
