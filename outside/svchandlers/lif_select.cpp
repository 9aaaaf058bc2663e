/*
 * Copies the whole LIF store into a vector through a callback, then picks from that copy by Id.
 * The helpers turn names, keys and MAC addresses into schema values.
 */
#include "lif_select.hpp"

#include <algorithm>
#include <cstring>

namespace svc {

namespace {

void
keep_lif (const qdx_lif_info_s *info, void *ctxt)
{
    static_cast<std::vector<qdx_lif_spec_s> *>(ctxt)->push_back(info->spec);
}

}    // namespace

std::string
lif_name (const qdx_lif_spec_s &lif)
{
    return std::string(lif.name, strnlen(lif.name, sizeof(lif.name)));
}

std::string
key_bytes (const qdx_obj_key_s &key)
{
    return std::string(reinterpret_cast<const char *>(key.id), sizeof(key.id));
}

uint64_t
mac_to_u64 (const uint8_t *mac)
{
    uint64_t value = 0;
    // Six bytes fill the low 48 bits: 02:00:00:00:00:01 becomes 0x020000000001.
    for (int i = 0; i < 6; i++) {
        value = (value << 8) | mac[i];
    }
    return value;
}

types::ApiStatus
select_lifs (const ids_t &ids, std::vector<qdx_lif_spec_s> *out)
{
    std::vector<qdx_lif_spec_s> all;
    if (qdx_lif_read_all(keep_lif, &all) != sdk::SDK_RET_OK) {
        return types::API_STATUS_ERR;
    }
    if (ids.empty()) {
        *out = std::move(all);
        return types::API_STATUS_OK;
    }
    for (const std::string &id : ids) {
        auto found = std::find_if(all.begin(), all.end(), [&](const qdx_lif_spec_s &lif) {
            // Whole strings are compared, so an Id of the wrong length matches nothing and ends as
            // NOT_FOUND, not INVALID_ARG.
            return key_bytes(lif.key) == id;
        });
        if (found == all.end()) {
            return types::API_STATUS_NOT_FOUND;
        }
        out->push_back(*found);
    }
    return types::API_STATUS_OK;
}

}    // namespace svc
