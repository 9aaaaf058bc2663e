// The queue-state report: each Ethernet LIF's queue types with the
// addresses of their queue states, for the tools that read the chip.
#include <cstdio>

#include <boost/property_tree/ptree.hpp>

#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"

// Appends one array element to out for each LIF, in rising order of the lif_map key, and returns 0
// whatever the LIFs return.
int
Eth::GenerateQstateInfoJson (boost::property_tree::ptree &out)
{
    for (auto &[id, lif] : lif_map) {
        lif->GenerateQstateInfoJson(out);
    }
    return 0;
}

int
EthLif::GenerateQstateInfoJson (boost::property_tree::ptree &out)
{
    NIC_LOG_DEBUG("{}: Qstate Info to Json", Name());
    boost::property_tree::ptree lif;
    boost::property_tree::ptree qstates;
    lif.put("lif_id", res->lif_id);
    for (uint32_t t = 0; t < sdk::platform::LIF_NUM_QTYPES; t++) {
        // A size of zero marks a queue type without queue states; it is left out, so readers must
        // go by qtype and not by position.
        if (qinfo[t].size == 0) {
            continue;
        }
        const uint64_t addr = hal_lif_info.qstate_addr[t];
        // "0x", at most 16 hex digits and the terminator make 19 bytes, so the text is never cut.
        char hex[24];
        snprintf(hex, sizeof(hex), "0x%lx", (unsigned long)addr);
        boost::property_tree::ptree q;
        q.put("qtype", qinfo[t].type);
        q.put("qsize", qinfo[t].size);
        q.put("qaddr", addr);
        q.put("qaddr_hex", hex);
        // A child with an empty key is how a property tree holds a JSON array element.
        qstates.push_back(std::make_pair("", q));
    }
    lif.add_child("qstates", qstates);
    out.push_back(std::make_pair("", lif));
    return 0;
}
