// The queue-state map: the input as its JSON file. A map that factory
// reads answers alike by LIF and by hardware LIF for every LIF of the file,
// a queue 0 at its type's base and nothing for a type past the table.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <exception>
#include <string>

#include "card_memory_checks.hpp"
#include "fuzz/support.hpp"
#include "sdk/platform/utils/qstate_mgr.hpp"

namespace {

using namespace sdk::platform::utils;
using fuzz::expect;

void
check_lif (const qstate_mgr &qmgr, uint64_t lif_id, uint64_t hw_lif_id)
{
    for (uint8_t qtype = 0; qtype < QSTATE_MAX_QTYPES; qtype++) {
        const uint64_t base = qmgr.get_lifid_qstate_address(lif_id, qtype, 0);
        for (uint32_t qid : {0u, 1u, 0xFFFFFFFFu}) {
            const uint64_t addr = qmgr.get_lifid_qstate_address(lif_id, qtype, qid);
            expect(addr == qmgr.get_hwlifid_qstate_address(hw_lif_id, qtype, qid));
            expect((addr == INVALID_MEM_ADDRESS) == (base == INVALID_MEM_ADDRESS));
        }
    }
    expect(qmgr.get_lifid_qstate_address(lif_id, QSTATE_MAX_QTYPES, 0) == INVALID_MEM_ADDRESS);
}

}    // namespace

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    sdk::lib::logger::trace_cb_ = fuzz::quiet_trace;
    const std::string path = fuzz::scratch_file(data, size, "qstate_map.json");
    qstate_mgr *qmgr;
    try {
        qmgr = qstate_mgr::factory(path.c_str());
    } catch (const std::exception &) {
        return 0;
    }
    if (qmgr == nullptr) {
        return 0;
    }
    boost::property_tree::ptree file;
    boost::property_tree::read_json(path, file);
    for (const auto &lif : file.get_child("lifs")) {
        check_lif(*qmgr, std::stol(lif.second.get<std::string>("lif_id")),
                  std::stol(lif.second.get<std::string>("hw_lif_id")));
    }
    qstate_mgr::destroy(qmgr);
    return 0;
}
