// The interface store and its entries.
#include "api/if_state.hpp"

#include <cstring>

namespace api {

// Reads the first four bytes of the id, lowest byte first, whatever the byte order of the machine:
// 05 00 00 A0 gives 0xA0000005. Each byte is widened before its shift, as a plain byte would
// become a signed int and 0xA0 shifted by 24 does not fit in one.
uint32_t
ifindex_of_key (const qdx_obj_key_s &key)
{
    return uint32_t(key.id[0]) | uint32_t(key.id[1]) << 8 | uint32_t(key.id[2]) << 16 |
           uint32_t(key.id[3]) << 24;
}

if_entry::if_entry (const qdx_if_spec_s &spec) :
    key_(spec.key), ifindex_(ifindex_of_key(spec.key)), type_(spec.type),
    admin_state_(spec.admin_state)
{
    if (type_ == QDX_IF_TYPE_HOST) {
        // One byte longer than the spec's field and zeroed, so a name that fills the field without
        // a terminator still ends before set_name reads it.
        char name[QDX_IF_NAME_LEN + 1] = {};
        memcpy(name, spec.host.name, QDX_IF_NAME_LEN);
        set_name(name);
        set_mac(spec.host.mac);
    } else if (type_ == QDX_IF_TYPE_UPLINK) {
        port_key_ = spec.uplink.port;
    }
}

// Builds the spec from the entry's present values, so later changes of MAC, name or admin state
// show in it. A type other than host or uplink yields just key, type and admin state.
qdx_if_spec_s
if_entry::spec (void) const
{
    qdx_if_spec_s spec = {};
    spec.key = key_;
    spec.type = type_;
    spec.admin_state = admin_state_;
    if (type_ == QDX_IF_TYPE_HOST) {
        memcpy(spec.host.name, name_, sizeof(spec.host.name));
        memcpy(spec.host.mac, mac_, sizeof(spec.host.mac));
    } else if (type_ == QDX_IF_TYPE_UPLINK) {
        spec.uplink.port = port_key_;
    }
    return spec;
}

std::string
if_entry::key2str (void) const
{
    return std::string("if-") + key_.str();
}

void
if_entry::set_name (const char *name)
{
    // A name always ends within its field.
    memset(name_, 0, sizeof(name_));
    // Copies at most one byte less than the field holds, so the zero left in the last byte ends a
    // name that was cut.
    strncpy(name_, name, sizeof(name_) - 1);
}

void
if_entry::set_mac (const uint8_t *mac)
{
    memcpy(mac_, mac, sizeof(mac_));
}

if_state::key_bytes_t
if_state::bytes (const qdx_obj_key_s &key)
{
    key_bytes_t b;
    memcpy(b.data(), key.id, b.size());
    return b;
}

// The lock covers the lookup, not the use of the result. The store keeps ownership, so the pointer
// is good only until the entry is removed and freed.
if_entry *
if_state::find (const uint32_t *ifindex) const
{
    std::lock_guard<std::mutex> lock(mtx_);
    auto it = by_ifindex_.find(*ifindex);
    return it == by_ifindex_.end() ? nullptr : it->second;
}

if_entry *
if_state::find (const qdx_obj_key_s *key) const
{
    std::lock_guard<std::mutex> lock(mtx_);
    auto it = by_key_.find(bytes(*key));
    return it == by_key_.end() ? nullptr : it->second.get();
}

// Checks both maps before changing either, so a refusal leaves them as they were. The caller's
// pointer is emptied only on success; after ENTRY_EXISTS the caller still owns the entry and has
// to dispose of it.
sdk::sdk_ret_t
if_state::insert (std::unique_ptr<if_entry> &entry)
{
    std::lock_guard<std::mutex> lock(mtx_);
    key_bytes_t key = bytes(entry->key());
    if (by_key_.count(key) || by_ifindex_.count(entry->ifindex())) {
        return sdk::SDK_RET_ENTRY_EXISTS;
    }
    // The index map is filled first, because the move on the next line leaves entry null.
    by_ifindex_[entry->ifindex()] = entry.get();
    by_key_[key] = std::move(entry);
    return sdk::SDK_RET_OK;
}

std::unique_ptr<if_entry>
if_state::remove (const qdx_obj_key_s *key)
{
    std::lock_guard<std::mutex> lock(mtx_);
    auto it = by_key_.find(bytes(*key));
    if (it == by_key_.end()) {
        return nullptr;
    }
    // Moved out before the erase, which would otherwise destroy the entry while its index is still
    // needed for the second map.
    std::unique_ptr<if_entry> entry = std::move(it->second);
    by_key_.erase(it);
    by_ifindex_.erase(entry->ifindex());
    return entry;
}

uint32_t
if_state::count (void) const
{
    std::lock_guard<std::mutex> lock(mtx_);
    return by_key_.size();
}

std::vector<uint32_t>
if_state::ifindexes (void) const
{
    std::lock_guard<std::mutex> lock(mtx_);
    // The caller gets a copy and can walk it without the lock, so an index in it may already be
    // gone from the store when it is used.
    std::vector<uint32_t> all;
    for (const auto &[ifindex, entry] : by_ifindex_) {
        all.push_back(ifindex);
    }
    return all;
}

}    // namespace api
