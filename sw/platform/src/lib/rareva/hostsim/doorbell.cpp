/*
 * Builds the two kinds of doorbell as closures that turn the callee's status into a bool.
 */
#include "hostsim/doorbell.hpp"

#include "devq/devq.hpp"
#include "hostside/host.hpp"
#include "rareva/vorta_if.hpp"

namespace hostsim {

doorbell
qstate_doorbell (uint64_t qstate_addr)
{
    return [qstate_addr](uint16_t p_index) {
        return devq::qstate_set_p_index(qstate_addr, p_index) == sdk::SDK_RET_OK;
    };
}

doorbell
bar_doorbell (const bar_doorbell_s &db)
{
    // db is copied into the closure, but its host pointer is not owned and must outlive the
    // doorbell.
    return [db](uint16_t p_index) {
        return db.host->mem_write(db.bar2 + vorta_db_offset(db.pid, db.hw_type), 8,
                                  vorta_db_value(p_index, db.hw_index)) == hostside::OK;
    };
}

}    // namespace hostsim
