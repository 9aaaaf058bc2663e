// A hash table of the pipeline and its overflow TCAM as last read from the
// chip through generic table access: the entries' software keys (the
// TCAM's with their masks) and action data. It is read again whenever the
// write counter of either table moved since, which refresh checks.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace pktengine {

class table_snapshot {
public:
    table_snapshot(uint32_t main_id, uint32_t overflow_id);

    // Reads both tables again when either changed; false when a table is
    // not in the loaded table maps (then nothing matches).
    bool refresh(void);
    // The action data of the entry whose key is key (the key record's
    // bytes); null when no entry matches.
    const uint8_t *lookup(const void *key) const;

private:
    struct tcam_entry_s {
        std::vector<uint8_t> key, mask, data;
    };

    bool read_all(void);

    uint32_t main_id_, overflow_id_;
    bool read_ = false;
    uint64_t main_writes_ = 0, overflow_writes_ = 0;
    uint32_t key_len_ = 0, data_len_ = 0;
    std::unordered_map<std::string, std::vector<uint8_t>> main_;    // by key bytes
    std::vector<tcam_entry_s> overflow_;
};

}    // namespace pktengine
