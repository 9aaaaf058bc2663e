// Generic table access: every operation tries the registered owners' id
// ranges in a fixed order (P4, receive DMA, transmit DMA, sxdma) and calls
// the first owner whose range, bounds included, holds the id. The ranges
// are kept in a table filled when each owner registers.
#include "sdk/lib/p4/p4_global.hpp"

#include <array>

#include "p4_assert.hpp"
#include "sdk/lib/p4/p4_table_owners.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"

namespace {

// One registered owner: its record and its ids, bounds included. The
// owners register as their libraries load, in whatever order the loader
// runs the libraries' initialisers, so the table needs no initialiser of
// its own.
struct owner_entry_s {
    const p4pd_table_owner_s *code;
    uint32_t min, max;
};
constinit owner_entry_s g_owners[P4PD_OWNER_COUNT] = {};

// Where a generic operation was called, for the assertion that stops an id
// without an owner.
struct call_site_s {
    const char *file;
    unsigned line;
    const char *function;
};

#define CALL_SITE                                                             \
    call_site_s { __FILE__, __LINE__, __PRETTY_FUNCTION__ }

// The owner whose range holds the id, P4PD_OWNER_COUNT when none does.
p4pd_table_owner_e
owner_of (uint32_t tableid)
{
    for (uint32_t o = 0; o < P4PD_OWNER_COUNT; o++) {
        const owner_entry_s &e = g_owners[o];
        if (e.code && tableid >= e.min && tableid <= e.max) {
            return static_cast<p4pd_table_owner_e>(o);
        }
    }
    return P4PD_OWNER_COUNT;
}

// The operation that `pick` gives for the owner of the id; an owner without
// the operation (the sxdma program has no keyed operations) claims no id
// for it.
template <typename Pick, typename... Args>
auto
route (const call_site_s &site, Pick pick, uint32_t tableid, Args... args)
{
    p4pd_table_owner_e owner = owner_of(tableid);
    if (owner != P4PD_OWNER_COUNT) {
        if (auto *fn = pick(owner)) {
            return fn(tableid, args...);
        }
    }
    p4_assert_fail("0", site.file, site.line, site.function);
}

// The operation of the owner's table code.
#define OWNER_OP(name) [](p4pd_table_owner_e owner) { return g_owners[owner].code->name; }

// The operation of each owner's map, which this library keeps itself, in
// owner order.
template <typename Fn>
auto
map_op (std::array<Fn *, P4PD_OWNER_COUNT> by_owner)
{
    return [by_owner](p4pd_table_owner_e owner) { return by_owner[owner]; };
}

}    // namespace

void
p4pd_table_owner_register (p4pd_table_owner_e owner, const p4pd_table_owner_s *code)
{
    if (owner >= P4PD_OWNER_COUNT || code == nullptr) {
        return;
    }
    g_owners[owner] = {code, code->tableid_min_get(), code->tableid_max_get()};
}

const p4pd_table_owner_s *
p4pd_table_owner (p4pd_table_owner_e owner)
{
    return owner < P4PD_OWNER_COUNT ? g_owners[owner].code : nullptr;
}

void
p4pd_global_hwentry_query (uint32_t tableid, uint32_t *hwkey_len, uint32_t *hwkeymask_len,
                           uint32_t *hwactiondata_len)
{
    route(CALL_SITE,
          OWNER_OP(hwentry_query),
          tableid, hwkey_len, hwkeymask_len, hwactiondata_len);
}

p4pd_error_t
p4pd_global_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwkey, uint8_t *hwkey_y,
                         void *actiondata, bool flag)
{
    return route(CALL_SITE,
                 OWNER_OP(entry_write),
                 tableid, index, hwkey, hwkey_y, actiondata, flag);
}

p4pd_error_t
p4pd_global_entry_write_with_datamask (uint32_t tableid, uint32_t index, uint8_t *hwkey,
                                       uint8_t *hwkey_y, void *actiondata,
                                       void *actiondata_mask, bool flag)
{
    return route(CALL_SITE,
                 OWNER_OP(entry_write_with_datamask),
                 tableid, index, hwkey, hwkey_y, actiondata, actiondata_mask, flag);
}

p4pd_error_t
p4pd_global_entry_read (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                        void *actiondata, void *tcam_arg, bool flag)
{
    return route(CALL_SITE,
                 OWNER_OP(entry_read),
                 tableid, index, swkey, swkey_mask, actiondata, tcam_arg, flag);
}

p4pd_error_t
p4pd_global_table_ds_decoded_string_get (uint32_t tableid, uint32_t index, void *swkey,
                                         void *swkey_mask, void *actiondata, char *buffer,
                                         uint16_t buffer_len)
{
    return route(CALL_SITE,
                 OWNER_OP(table_ds_decoded_string_get),
                 tableid, index, swkey, swkey_mask, actiondata, buffer, buffer_len);
}

p4pd_error_t
p4pd_global_table_properties_get (uint32_t tableid, void *tbl_ctx)
{
    return route(CALL_SITE,
                 map_op<p4pd_error_t(uint32_t, p4pd_table_properties_t **)>(
                     {p4pd_table_properties_get, p4pluspd_rxdma_table_properties_get,
                      p4pluspd_txdma_table_properties_get, p4pluspd_sxdma_table_properties_get}),
                 tableid, static_cast<p4pd_table_properties_t **>(tbl_ctx));
}

uint32_t
p4pd_global_actiondata_appdata_size_get (uint32_t tableid, uint8_t actionid)
{
    return route(CALL_SITE,
                 OWNER_OP(actiondata_appdata_size_get),
                 tableid, actionid);
}

p4pd_error_t
p4pd_global_actiondata_appdata_set (uint32_t tableid, uint8_t actionid, void *appdata,
                                    void *actiondata)
{
    return route(CALL_SITE,
                 OWNER_OP(actiondata_appdata_set),
                 tableid, actionid, appdata, actiondata);
}

p4pd_error_t
p4pd_global_actiondata_appdata_get (uint32_t tableid, uint8_t actionid, void *appdata,
                                    void *actiondata)
{
    return route(CALL_SITE,
                 OWNER_OP(actiondata_appdata_get),
                 tableid, actionid, appdata, actiondata);
}

p4pd_error_t
p4pd_global_entry_install (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                           void *actiondata)
{
    return route(CALL_SITE,
                 OWNER_OP(entry_install),
                 tableid, index, swkey, swkey_mask, actiondata);
}

p4pd_error_t
p4pd_global_hwkey_hwmask_build (uint32_t tableid, void *swkey, void *swkey_mask,
                                uint8_t *hwkey, uint8_t *hwkey_y)
{
    return route(CALL_SITE,
                 OWNER_OP(hwkey_hwmask_build),
                 tableid, swkey, swkey_mask, hwkey, hwkey_y);
}

p4pd_error_t
p4pd_global_actiondata_hwfield_set (uint32_t tableid, uint8_t actionid, uint32_t field,
                                    uint8_t *value, void *actiondata)
{
    return route(CALL_SITE,
                 OWNER_OP(actiondata_hwfield_set),
                 tableid, actionid, field, value, actiondata);
}

p4pd_error_t
p4pd_global_actiondata_hwfield_get (uint32_t tableid, uint8_t actionid, uint32_t field,
                                    uint8_t *value, void *actiondata)
{
    return route(CALL_SITE,
                 OWNER_OP(actiondata_hwfield_get),
                 tableid, actionid, field, value, actiondata);
}

void
p4pd_global_hbm_table_address_set (uint32_t tableid, sdk::types::mem_addr_t addr,
                                   sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache)
{
    route(CALL_SITE,
          map_op<void(uint32_t, sdk::types::mem_addr_t, sdk::types::mem_addr_t,
                 p4pd_table_cache_t)>({p4pd_hbm_table_address_set,
                                       p4pd_rxdma_hbm_table_address_set,
                                       p4pd_txdma_hbm_table_address_set, nullptr}),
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
