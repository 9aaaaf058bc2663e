/*
 * Keeps a copy of a hash table and its overflow TCAM in process memory and matches keys against
 * it. refresh compares the tables' write counts with those of the last read and has read_all
 * rebuild both copies when either moved. lookup works on the copies alone, so it is only as fresh
 * as the last refresh. The pointer it returns is into those copies and dies with the next rebuild.
 * There is no locking.
 */
#include "table_snapshot.hpp"

#include <algorithm>
#include <cstring>

#include "sdk/asic/pd/table_write_count.hpp"
#include "sdk/lib/p4/p4_global.hpp"

namespace pktengine {

namespace {

// Room for any key, mask or action-data record of a keyed table.
constexpr uint32_t RECORD_ROOM = 128;

struct table_s {
    uint32_t num_entries;
    uint32_t key_len;
    uint32_t data_len;
};

bool
table_of (uint32_t id, table_s *t)
{
    p4pd_table_properties_t *p = nullptr;
    // read_all reads records into stack buffers of RECORD_ROOM bytes, so a table with larger ones
    // is turned down, as is one with no key or no data.
    if (p4pd_global_table_properties_get(id, &p) != P4PD_SUCCESS || p == nullptr ||
        p->swkey_size == 0 || p->swkey_size > RECORD_ROOM || p->sw_action_data_size == 0 ||
        p->sw_action_data_size > RECORD_ROOM) {
        return false;
    }
    *t = {p->num_entries, p->swkey_size, p->sw_action_data_size};
    return true;
}

// A slot the table engine cleared reads as action data of zeros; no entry
// the agent writes is all zero past its action id (no lport or segment is
// 0).
bool
holds_entry (const uint8_t *data, uint32_t len)
{
    return std::any_of(data + 1, data + len, [](uint8_t b) { return b != 0; });
}

}    // namespace

table_snapshot::table_snapshot (uint32_t main_id, uint32_t overflow_id) :
    main_id_(main_id), overflow_id_(overflow_id)
{
}

bool
table_snapshot::refresh (void)
{
    uint64_t main_writes = sdk::asic::pd::asicpd_table_write_count(main_id_);
    uint64_t overflow_writes = sdk::asic::pd::asicpd_table_write_count(overflow_id_);
    if (read_ && main_writes == main_writes_ && overflow_writes == overflow_writes_) {
        return true;
    }
    // The counts are taken before the entries are: a write meanwhile moves
    // them again and the next refresh reads once more.
    main_writes_ = main_writes;
    overflow_writes_ = overflow_writes;
    // After a failed read read_ is false, so the next refresh tries again even if the counts have
    // not moved.
    read_ = read_all();
    return read_;
}

bool
table_snapshot::read_all (void)
{
    main_.clear();
    overflow_.clear();
    table_s main, overflow;
    // One key length and one data length serve both tables, so they must agree. The copies are
    // already empty here, so after a failure lookup finds nothing.
    if (!table_of(main_id_, &main) || !table_of(overflow_id_, &overflow) ||
        main.key_len != overflow.key_len || main.data_len != overflow.data_len) {
        return false;
    }
    key_len_ = main.key_len;
    data_len_ = main.data_len;
    uint8_t key[RECORD_ROOM], mask[RECORD_ROOM], data[RECORD_ROOM];
    for (uint32_t i = 0; i < main.num_entries; i++) {
        // Cleared for each slot so that bytes a read leaves alone cannot carry over from the slot
        // before and spoil the key.
        memset(key, 0, sizeof(key));
        memset(data, 0, sizeof(data));
        // A slot that cannot be read is passed over like an empty one and does not fail the
        // snapshot.
        if (p4pd_global_entry_read(main_id_, i, key, nullptr, data, nullptr, false) ==
                P4PD_SUCCESS &&
            holds_entry(data, data_len_)) {
            main_[std::string(reinterpret_cast<char *>(key), key_len_)].assign(data,
                                                                            data + data_len_);
        }
    }
    // Kept in index order, which lookup relies on: the lowest matching index wins.
    for (uint32_t i = 0; i < overflow.num_entries; i++) {
        memset(key, 0, sizeof(key));
        memset(mask, 0, sizeof(mask));
        memset(data, 0, sizeof(data));
        if (p4pd_global_entry_read(overflow_id_, i, key, mask, data, nullptr, false) ==
                P4PD_SUCCESS &&
            holds_entry(data, data_len_)) {
            overflow_.push_back({{key, key + key_len_}, {mask, mask + key_len_},
                                 {data, data + data_len_}});
        }
    }
    return true;
}

const uint8_t *
table_snapshot::lookup (const void *key) const
{
    const auto *k = static_cast<const uint8_t *>(key);
    auto hit = main_.find(std::string(reinterpret_cast<const char *>(k), key_len_));
    if (hit != main_.end()) {
        return hit->second.data();
    }
    for (const tcam_entry_s &e : overflow_) {
        bool match = true;
        for (uint32_t i = 0; i < key_len_ && match; i++) {
            // Only bits set in the mask count. With entry key 0xA0 and mask 0xF0, 0xA7 differs by
            // 0x07, masked to 0, and matches; 0xB0 differs by 0x10 and does not.
            match = ((k[i] ^ e.key[i]) & e.mask[i]) == 0;
        }
        if (match) {
            return e.data.data();
        }
    }
    return nullptr;
}

}    // namespace pktengine
