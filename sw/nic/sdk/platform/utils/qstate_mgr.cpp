/*
 * Reads a JSON list of LIFs with their queue types and computes where the state of a single queue
 * lies in memory. The sizes and base addresses of a LIF are stored twice, under its lif_id and
 * under its hw_lif_id, and both getters run the same arithmetic on their own map. Each successful
 * factory call makes a separate object, which the caller gives back through destroy.
 */
#include "sdk/platform/utils/qstate_mgr.hpp"

#include <unistd.h>

#include "layout_file.hpp"
#include "sdk/platform/utils/placement.hpp"
#include "sdk/trace.hpp"

namespace sdk::platform::utils {

qstate_mgr *
qstate_mgr::factory (const char *file, sdk::lib::shmmgr *mmgr)
{
    if (file == nullptr) {
        return nullptr;
    }
    if (access(file, R_OK) != 0) {
        SDK_TRACE_ERR("File %s doesn't exist or not accessible", file);
        return nullptr;
    }
    qstate_mgr *qmgr = place_object<qstate_mgr>(mmgr);
    if (qmgr == nullptr) {
        SDK_TRACE_ERR("Failed to create queue-state map for %s", file);
        return nullptr;
    }
    // Set ahead of init, because both failure paths below call release, which reads it.
    qmgr->mmgr_ = mmgr;
    bool ok;
    // A missing key or a number that std::stol cannot read arrives as an exception; the object is
    // released before it is passed on.
    try {
        ok = qmgr->init(file, mmgr);
    } catch (...) {
        release(qmgr);
        throw;
    }
    if (!ok) {
        SDK_TRACE_ERR("Failed to initialise queue-state map from %s", file);
        release(qmgr);
        return nullptr;
    }
    return qmgr;
}

void
qstate_mgr::release (qstate_mgr *qmgr)
{
    qmgr->lif_map_.clear();
    qmgr->hwlif_map_.clear();
    release_object(qmgr, qmgr->mmgr_);
}

void
qstate_mgr::destroy (qstate_mgr *qmgr)
{
    if (qmgr) {
        release(qmgr);
    }
}

bool
qstate_mgr::init (const char *file, sdk::lib::shmmgr *mmgr)
{
    mmgr_ = mmgr;
    ptree tree = read_json_file(file);
    for (const auto &lif : tree.get_child("lifs")) {
        const std::string lif_text = lif.second.get<std::string>("lif_id");
        const std::string hwlif_text = lif.second.get<std::string>("hw_lif_id");
        const uint64_t lif_id = std::stol(lif_text), hw_lif_id = std::stol(hwlif_text);
        // Both ids are checked before either map is written, so a LIF ends up in both maps or in
        // neither.
        if (lif_map_.count(lif_id)) {
            SDK_TRACE_ERR("lifid %lu info exists already !! duplicate ??", lif_id);
            return false;
        }
        if (hwlif_map_.count(hw_lif_id)) {
            SDK_TRACE_ERR("hwlifid %lu info exists already !! duplicate ??", hw_lif_id);
            return false;
        }
        // Zeroed for each LIF: a queue type that the file does not list keeps size 0, which
        // address() answers with INVALID_MEM_ADDRESS.
        qstate_info_t info = {};
        for (const auto &q : lif.second.get_child("qstates")) {
            const std::string qtype = q.second.get<std::string>("qtype");
            const std::string qsize = q.second.get<std::string>("qsize");
            const std::string qaddr = q.second.get<std::string>("qaddr");
            const long type = std::stol(qtype);
            // The layout has room for types 0 to 7 only.
            if (type < 0 || type >= static_cast<long>(QSTATE_MAX_QTYPES)) {
                SDK_TRACE_ERR("lifid %lu: queue type %ld out of range", lif_id, type);
                return false;
            }
            // A type listed twice within one LIF keeps the later values.
            info.qsize[type] = static_cast<uint32_t>(std::stol(qsize));
            info.qaddr[type] = std::stol(qaddr);
            SDK_TRACE_DEBUG("added lifid %s hwlifid %s, qtype %s qsize %s addr %s",
                            lif_text.c_str(), hwlif_text.c_str(), qtype.c_str(), qsize.c_str(),
                            qaddr.c_str());
        }
        lif_map_[lif_id] = info;
        hwlif_map_[hw_lif_id] = info;
    }
    return true;
}

// With qaddr 0x1000 and qsize 64, qid 3 gives 0x1000 + 3 * 64 = 0x10C0. The layout file supplies
// no queue count here, so keeping qid in range is up to the caller.
uint64_t
qstate_mgr::address (const qstate_map_t &map, uint64_t id, uint8_t qtype, uint32_t qid)
{
    auto it = map.find(id);
    // The order matters: the entry is read only once the id is found, and qsize is indexed only
    // once qtype is in range.
    if (it == map.end() || qtype >= QSTATE_MAX_QTYPES || it->second.qsize[qtype] == 0) {
        return INVALID_MEM_ADDRESS;
    }
    // In 64 bits: a product beyond 4 GiB is a real address.
    return it->second.qaddr[qtype] + static_cast<uint64_t>(qid) * it->second.qsize[qtype];
}

uint64_t
qstate_mgr::get_lifid_qstate_address (uint64_t lif_id, uint8_t qtype, uint32_t qid) const
{
    return address(lif_map_, lif_id, qtype, qid);
}

uint64_t
qstate_mgr::get_hwlifid_qstate_address (uint64_t hw_lif_id, uint8_t qtype, uint32_t qid) const
{
    return address(hwlif_map_, hw_lif_id, qtype, qid);
}

}    // namespace sdk::platform::utils
