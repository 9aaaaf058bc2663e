// The table code of the three P4+ DMA programs (receive DMA, transmit DMA,
// sxdma): table ids and names, software record sizes, and the entry
// operations by table id. Each program has the same family of functions
// under its own prefix (p4pd_rxdma_, p4pd_txdma_, p4pd_sxdma_); the
// arguments mean what they mean for the P4 pipeline's own tables.
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"

// Table ids of each program: P4_<PROGRAM>_TBL_ID_ and the table name in
// capitals, between the program's TBLMIN and TBLMAX.
#define P4PLUS_RANGE(min, max) P4_RXDMA_TBL_ID_TBLMIN = min, P4_RXDMA_TBL_ID_TBLMAX = max,
#define P4PLUS_TABLE(id, name, NAME, ...) P4_RXDMA_TBL_ID_##NAME = id,
enum p4pd_rxdma_table_ids_enum : uint32_t {
#include "p4plus/rxdma_tables.def"
};
#define P4PLUS_RANGE(min, max) P4_TXDMA_TBL_ID_TBLMIN = min, P4_TXDMA_TBL_ID_TBLMAX = max,
#define P4PLUS_TABLE(id, name, NAME, ...) P4_TXDMA_TBL_ID_##NAME = id,
enum p4pd_txdma_table_ids_enum : uint32_t {
#include "p4plus/txdma_tables.def"
};
#define P4PLUS_RANGE(min, max) P4_SXDMA_TBL_ID_TBLMIN = min, P4_SXDMA_TBL_ID_TBLMAX = max,
#define P4PLUS_TABLE(id, name, NAME, ...) P4_SXDMA_TBL_ID_##NAME = id,
enum p4pd_sxdma_table_ids_enum : uint32_t {
#include "p4plus/sxdma_tables.def"
};

// Bytes of one entry of a program's name array.
constexpr uint32_t P4PLUSPD_TBL_NAME_MAX_LEN = 80;

// What every program offers. The name and size arrays are indexed by table
// id and hold tableid_max_get() entries; they are zero until the two
// preparation calls have run. Table ids run from tableid_min_get() up to
// tableid_max_get().
#define P4PLUSPD_ENTRY_API(pfx)                                                           \
    extern char p4pd_##pfx##_tbl_names[][P4PLUSPD_TBL_NAME_MAX_LEN];                      \
    extern uint16_t p4pd_##pfx##_tbl_swkey_size[];                                        \
    extern uint16_t p4pd_##pfx##_tbl_sw_action_data_size[];                               \
    void p4pd_##pfx##_prep_p4tbl_names(void);                                             \
    void p4pd_##pfx##_prep_p4tbl_sw_struct_sizes(void);                                   \
    uint32_t p4pd_##pfx##_tableid_min_get(void);                                          \
    uint32_t p4pd_##pfx##_tableid_max_get(void);                                          \
    void p4pd_##pfx##_hwentry_query(uint32_t tableid, uint32_t *hwkey_len,                \
                                    uint32_t *hwkeymask_len, uint32_t *hwactiondata_len); \
    p4pd_error_t p4pd_##pfx##_entry_write(uint32_t tableid, uint32_t index,               \
                                          uint8_t *hwkey, uint8_t *hwkey_y,               \
                                          void *actiondata, bool flag);                   \
    p4pd_error_t p4pd_##pfx##_entry_write_with_datamask(                                  \
        uint32_t tableid, uint32_t index, uint8_t *hwkey, uint8_t *hwkey_y,               \
        void *actiondata, void *actiondata_mask, bool flag);                              \
    p4pd_error_t p4pd_##pfx##_entry_read(uint32_t tableid, uint32_t index, void *swkey,   \
                                         void *swkey_mask, void *actiondata,              \
                                         void *tcam_arg, bool flag);                      \
    p4pd_error_t p4pd_##pfx##_table_ds_decoded_string_get(                                \
        uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,                  \
        void *actiondata, char *buffer, uint16_t buffer_len);

// What the receive and transmit programs offer besides: entries built from
// software keys, and action-data fields by index.
#define P4PLUSPD_KEY_AND_ACTIONDATA_API(pfx)                                              \
    p4pd_error_t p4pd_##pfx##_entry_install(uint32_t tableid, uint32_t index,             \
                                            void *swkey, void *swkey_mask,                \
                                            void *actiondata);                            \
    p4pd_error_t p4pd_##pfx##_hwkey_hwmask_build(uint32_t tableid, void *swkey,           \
                                                 void *swkey_mask, uint8_t *hwkey,        \
                                                 uint8_t *hwkey_y);                       \
    uint32_t p4pd_##pfx##_actiondata_appdata_size_get(uint32_t tableid,                   \
                                                      uint8_t actionid);                  \
    p4pd_error_t p4pd_##pfx##_actiondata_appdata_set(uint32_t tableid, uint8_t actionid,  \
                                                     void *appdata, void *actiondata);    \
    p4pd_error_t p4pd_##pfx##_actiondata_appdata_get(uint32_t tableid, uint8_t actionid,  \
                                                     void *appdata, void *actiondata);    \
    p4pd_error_t p4pd_##pfx##_actiondata_hwfield_set(uint32_t tableid, uint8_t actionid,  \
                                                     uint32_t field, uint8_t *value,      \
                                                     void *actiondata);                   \
    p4pd_error_t p4pd_##pfx##_actiondata_hwfield_get(uint32_t tableid, uint8_t actionid,  \
                                                     uint32_t field, uint8_t *value,      \
                                                     void *actiondata);

P4PLUSPD_ENTRY_API(rxdma)
P4PLUSPD_KEY_AND_ACTIONDATA_API(rxdma)
P4PLUSPD_ENTRY_API(txdma)
P4PLUSPD_KEY_AND_ACTIONDATA_API(txdma)
P4PLUSPD_ENTRY_API(sxdma)
