// Where the queue states of each LIF lie in card memory, read from a JSON
// file: queue n of a type lies at the type's base + n * its state size.
#pragma once

#include <cstdint>
#include <map>

#include "sdk/platform/utils/mpartition.hpp"

namespace sdk::lib {
class shmmgr;
}

namespace sdk::platform::utils {

constexpr uint32_t QSTATE_MAX_QTYPES = 8;

typedef struct qstate_info_s {
    uint32_t qsize[QSTATE_MAX_QTYPES];    // bytes per queue state; 0 = type absent
    uint64_t qaddr[QSTATE_MAX_QTYPES];    // address of queue 0's state
} qstate_info_t;

class qstate_mgr {
public:
    // A new map read from the file, or null (after a log line) for an
    // unreadable file, a duplicate LIF or a queue type above 7. A
    // malformed file raises the JSON library's error.
    //
    // The maps live in this process's heap: an object placed in a managed
    // area serves this process only.
    static qstate_mgr *factory(const char *file, sdk::lib::shmmgr *mmgr = nullptr);
    static void destroy(qstate_mgr *qmgr);

    bool init(const char *file, sdk::lib::shmmgr *mmgr);

    // INVALID_MEM_ADDRESS when the LIF is unknown, the type above 7 or
    // absent.
    uint64_t get_lifid_qstate_address(uint64_t lif_id, uint8_t qtype, uint32_t qid) const;
    uint64_t get_hwlifid_qstate_address(uint64_t hw_lif_id, uint8_t qtype, uint32_t qid) const;

private:
    using qstate_map_t = std::map<uint64_t, qstate_info_t>;

    qstate_mgr() = default;
    ~qstate_mgr() = default;
    template <typename T> friend T *place_object(sdk::lib::shmmgr *);
    template <typename T> friend void release_object(T *, sdk::lib::shmmgr *);
    static void release(qstate_mgr *qmgr);
    static uint64_t address(const qstate_map_t &map, uint64_t id, uint8_t qtype, uint32_t qid);

    sdk::lib::shmmgr *mmgr_ = nullptr;
    qstate_map_t lif_map_;
    qstate_map_t hwlif_map_;
};

}    // namespace sdk::platform::utils
