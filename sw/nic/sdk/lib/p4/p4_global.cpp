// Generic table access: every operation tries the owners' id ranges in a
// fixed order (P4, receive DMA, transmit DMA, sxdma), asking each owner for
// its bounds on every call, and calls the first owner whose range, bounds
// included, holds the id.
#include "sdk/lib/p4/p4_global.hpp"

#include "p4_assert.hpp"
#include "p4_table_owners_weak.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"

namespace {

// Where a generic operation was called, for the assertion that stops an id
// without an owner.
struct call_site_s {
    const char *file;
    unsigned line;
    const char *function;
};

#define CALL_SITE                                                             \
    call_site_s { __FILE__, __LINE__, __PRETTY_FUNCTION__ }

// The same operation of each owner; an operation without an sxdma route
// leaves it null.
template <typename Fn>
struct owners_s {
    Fn *p4;
    Fn *rxdma;
    Fn *txdma;
    Fn *sxdma = nullptr;
};
// Spelled out: not every compiler deduces an aggregate's arguments.
template <typename Fn>
owners_s(Fn *, Fn *, Fn *) -> owners_s<Fn>;
template <typename Fn>
owners_s(Fn *, Fn *, Fn *, Fn *) -> owners_s<Fn>;

// An owner whose table code is not loaded claims no id.
bool
within (uint32_t tableid, uint32_t (*min)(void), uint32_t (*max)(void))
{
    return min && max && tableid >= min() && tableid <= max();
}

template <typename Fn, typename... Args>
auto
route (const call_site_s &site, const owners_s<Fn> &owners, uint32_t tableid, Args... args)
{
    if (within(tableid, p4pd_tableid_min_get, p4pd_tableid_max_get)) {
        return owners.p4(tableid, args...);
    }
    if (within(tableid, p4pd_rxdma_tableid_min_get, p4pd_rxdma_tableid_max_get)) {
        return owners.rxdma(tableid, args...);
    }
    if (within(tableid, p4pd_txdma_tableid_min_get, p4pd_txdma_tableid_max_get)) {
        return owners.txdma(tableid, args...);
    }
    if (owners.sxdma &&
        within(tableid, p4pd_sxdma_tableid_min_get, p4pd_sxdma_tableid_max_get)) {
        return owners.sxdma(tableid, args...);
    }
    p4_assert_fail("0", site.file, site.line, site.function);
}

}    // namespace

void
p4pd_global_hwentry_query (uint32_t tableid, uint32_t *hwkey_len, uint32_t *hwkeymask_len,
                           uint32_t *hwactiondata_len)
{
    route(CALL_SITE,
          owners_s{p4pd_hwentry_query, p4pd_rxdma_hwentry_query, p4pd_txdma_hwentry_query,
                   p4pd_sxdma_hwentry_query},
          tableid, hwkey_len, hwkeymask_len, hwactiondata_len);
}

p4pd_error_t
p4pd_global_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwkey, uint8_t *hwkey_y,
                         void *actiondata, bool flag)
{
    return route(CALL_SITE,
                 owners_s{p4pd_entry_write, p4pd_rxdma_entry_write, p4pd_txdma_entry_write,
                          p4pd_sxdma_entry_write},
                 tableid, index, hwkey, hwkey_y, actiondata, flag);
}

p4pd_error_t
p4pd_global_entry_write_with_datamask (uint32_t tableid, uint32_t index, uint8_t *hwkey,
                                       uint8_t *hwkey_y, void *actiondata,
                                       void *actiondata_mask, bool flag)
{
    return route(CALL_SITE,
                 owners_s{p4pd_entry_write_with_datamask,
                          p4pd_rxdma_entry_write_with_datamask,
                          p4pd_txdma_entry_write_with_datamask,
                          p4pd_sxdma_entry_write_with_datamask},
                 tableid, index, hwkey, hwkey_y, actiondata, actiondata_mask, flag);
}

p4pd_error_t
p4pd_global_entry_read (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                        void *actiondata, void *tcam_arg, bool flag)
{
    return route(CALL_SITE,
                 owners_s{p4pd_entry_read, p4pd_rxdma_entry_read, p4pd_txdma_entry_read,
                          p4pd_sxdma_entry_read},
                 tableid, index, swkey, swkey_mask, actiondata, tcam_arg, flag);
}

p4pd_error_t
p4pd_global_table_ds_decoded_string_get (uint32_t tableid, uint32_t index, void *swkey,
                                         void *swkey_mask, void *actiondata, char *buffer,
                                         uint16_t buffer_len)
{
    return route(CALL_SITE,
                 owners_s{p4pd_table_ds_decoded_string_get,
                          p4pd_rxdma_table_ds_decoded_string_get,
                          p4pd_txdma_table_ds_decoded_string_get,
                          p4pd_sxdma_table_ds_decoded_string_get},
                 tableid, index, swkey, swkey_mask, actiondata, buffer, buffer_len);
}

p4pd_error_t
p4pd_global_table_properties_get (uint32_t tableid, void *tbl_ctx)
{
    return route(CALL_SITE,
                 owners_s{p4pd_table_properties_get, p4pluspd_rxdma_table_properties_get,
                          p4pluspd_txdma_table_properties_get,
                          p4pluspd_sxdma_table_properties_get},
                 tableid, static_cast<p4pd_table_properties_t **>(tbl_ctx));
}

uint32_t
p4pd_global_actiondata_appdata_size_get (uint32_t tableid, uint8_t actionid)
{
    return route(CALL_SITE,
                 owners_s{p4pd_actiondata_appdata_size_get,
                          p4pd_rxdma_actiondata_appdata_size_get,
                          p4pd_txdma_actiondata_appdata_size_get},
                 tableid, actionid);
}

p4pd_error_t
p4pd_global_actiondata_appdata_set (uint32_t tableid, uint8_t actionid, void *appdata,
                                    void *actiondata)
{
    return route(CALL_SITE,
                 owners_s{p4pd_actiondata_appdata_set, p4pd_rxdma_actiondata_appdata_set,
                          p4pd_txdma_actiondata_appdata_set},
                 tableid, actionid, appdata, actiondata);
}

p4pd_error_t
p4pd_global_actiondata_appdata_get (uint32_t tableid, uint8_t actionid, void *appdata,
                                    void *actiondata)
{
    return route(CALL_SITE,
                 owners_s{p4pd_actiondata_appdata_get, p4pd_rxdma_actiondata_appdata_get,
                          p4pd_txdma_actiondata_appdata_get},
                 tableid, actionid, appdata, actiondata);
}

p4pd_error_t
p4pd_global_entry_install (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                           void *actiondata)
{
    return route(CALL_SITE,
                 owners_s{p4pd_entry_install, p4pd_rxdma_entry_install,
                          p4pd_txdma_entry_install},
                 tableid, index, swkey, swkey_mask, actiondata);
}

p4pd_error_t
p4pd_global_hwkey_hwmask_build (uint32_t tableid, void *swkey, void *swkey_mask,
                                uint8_t *hwkey, uint8_t *hwkey_y)
{
    return route(CALL_SITE,
                 owners_s{p4pd_hwkey_hwmask_build, p4pd_rxdma_hwkey_hwmask_build,
                          p4pd_txdma_hwkey_hwmask_build},
                 tableid, swkey, swkey_mask, hwkey, hwkey_y);
}

p4pd_error_t
p4pd_global_actiondata_hwfield_set (uint32_t tableid, uint8_t actionid, uint32_t field,
                                    uint8_t *value, void *actiondata)
{
    return route(CALL_SITE,
                 owners_s{p4pd_actiondata_hwfield_set, p4pd_rxdma_actiondata_hwfield_set,
                          p4pd_txdma_actiondata_hwfield_set},
                 tableid, actionid, field, value, actiondata);
}

p4pd_error_t
p4pd_global_actiondata_hwfield_get (uint32_t tableid, uint8_t actionid, uint32_t field,
                                    uint8_t *value, void *actiondata)
{
    return route(CALL_SITE,
                 owners_s{p4pd_actiondata_hwfield_get, p4pd_rxdma_actiondata_hwfield_get,
                          p4pd_txdma_actiondata_hwfield_get},
                 tableid, actionid, field, value, actiondata);
}

void
p4pd_global_hbm_table_address_set (uint32_t tableid, sdk::types::mem_addr_t addr,
                                   sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache)
{
    route(CALL_SITE,
          owners_s{p4pd_hbm_table_address_set, p4pd_rxdma_hbm_table_address_set,
                   p4pd_txdma_hbm_table_address_set},
          tableid, addr, addr2, cache);
}

uint32_t
p4pd_global_table_thread_count_get (uint32_t tableid)
{
    p4pd_table_properties_t *t = nullptr;
    if (p4pd_global_table_properties_get(tableid, &t) != P4PD_SUCCESS) {
        return 0;
    }
    return t->num_threads;
}
