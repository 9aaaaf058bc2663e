// The exported functions of one P4+ program, over its table code: each
// logs itself under its own name.
#pragma once

#include "p4plus/p4plus_program.hpp"
#include "sdk/lib/p4/p4_table_owners.hpp"

// The program's table code registers with the table access as its library
// loads; record is P4PD_TABLE_OWNER_RECORD or its unkeyed form.
#define P4PLUS_OWNER_REGISTER(pfx, owner, record)                                         \
    P4PD_TABLE_OWNER_REGISTER(owner, record(p4pd_##pfx##_))

// Defines the name and size arrays of one program and the functions around them. pfx is pasted
// into each name, so pfx abc gives p4pd_abc_entry_write, and __func__ passes that full name on to
// prog. prog.max_id sizes the arrays and must be a compile-time constant; ids index them from 0 to
// max_id - 1. They hold zeros until the two prep functions run. Unnamed parameters are ignored:
// key arguments go nowhere, and hwentry_query leaves its first two lengths unwritten. Both write
// forms end in prog.entry_write, the plain one with a null mask. These are ordinary definitions,
// so expand it once per pfx in a program.
#define P4PLUS_ENTRY_API_DEFINE(pfx, prog)                                                \
    char p4pd_##pfx##_tbl_names[prog.max_id][P4PLUSPD_TBL_NAME_MAX_LEN];                  \
    uint16_t p4pd_##pfx##_tbl_swkey_size[prog.max_id];                                    \
    uint16_t p4pd_##pfx##_tbl_sw_action_data_size[prog.max_id];                           \
    void p4pd_##pfx##_prep_p4tbl_names(void)                                              \
    {                                                                                     \
        prog.prep_names(p4pd_##pfx##_tbl_names);                                          \
    }                                                                                     \
    void p4pd_##pfx##_prep_p4tbl_sw_struct_sizes(void)                                    \
    {                                                                                     \
        prog.prep_sizes(p4pd_##pfx##_tbl_swkey_size, p4pd_##pfx##_tbl_sw_action_data_size); \
    }                                                                                     \
    uint32_t p4pd_##pfx##_tableid_min_get(void)                                           \
    {                                                                                     \
        return prog.min_id;                                                               \
    }                                                                                     \
    uint32_t p4pd_##pfx##_tableid_max_get(void)                                           \
    {                                                                                     \
        return prog.max_id;                                                               \
    }                                                                                     \
    void p4pd_##pfx##_hwentry_query(uint32_t tableid, uint32_t *, uint32_t *,             \
                                    uint32_t *hwactiondata_len)                           \
    {                                                                                     \
        prog.hwentry_query(__func__, tableid, hwactiondata_len);                          \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_entry_write(uint32_t tableid, uint32_t index, uint8_t *,    \
                                          uint8_t *, void *actiondata, bool flag)         \
    {                                                                                     \
        return prog.entry_write(__func__, tableid, index, actiondata, nullptr, flag);     \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_entry_write_with_datamask(uint32_t tableid, uint32_t index, \
                                                        uint8_t *, uint8_t *,             \
                                                        void *actiondata,                 \
                                                        void *actiondata_mask, bool flag) \
    {                                                                                     \
        return prog.entry_write(__func__, tableid, index, actiondata, actiondata_mask,    \
                                flag);                                                    \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_entry_read(uint32_t tableid, uint32_t index, void *, void *, \
                                         void *actiondata, void *, bool flag)             \
    {                                                                                     \
        return prog.entry_read(__func__, tableid, index, actiondata, flag);               \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_table_ds_decoded_string_get(                                \
        uint32_t tableid, uint32_t index, void *, void *, void *actiondata, char *buffer, \
        uint16_t buffer_len)                                                              \
    {                                                                                     \
        return prog.decoded_string(__func__, tableid, index, actiondata, buffer,          \
                                   buffer_len);                                           \
    }

// Adds the install, key-building and action-data functions for a pfx; it repeats no name from the
// macro above, so both can be expanded for one program. Install and key building forward to prog,
// which receives the table id but none of the key or mask pointers. The five actiondata functions
// do not reach prog: they record their own name and the table id, then return a constant, 0 for
// the size and P4PD_FAIL for the set and get calls. They touch none of the buffers passed in, so
// after a get the caller's buffer holds what it held before, and the result must be checked first.
#define P4PLUS_KEY_AND_ACTIONDATA_API_DEFINE(pfx, prog)                                   \
    p4pd_error_t p4pd_##pfx##_entry_install(uint32_t tableid, uint32_t index, void *,     \
                                            void *, void *actiondata)                     \
    {                                                                                     \
        return prog.entry_install(__func__, tableid, index, actiondata);                  \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_hwkey_hwmask_build(uint32_t tableid, void *, void *,        \
                                                 uint8_t *, uint8_t *)                    \
    {                                                                                     \
        return prog.hwkey_build(__func__, tableid);                                       \
    }                                                                                     \
    uint32_t p4pd_##pfx##_actiondata_appdata_size_get(uint32_t tableid, uint8_t)          \
    {                                                                                     \
        p4plussim::record(__func__, tableid);                                             \
        return 0;                                                                         \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_actiondata_appdata_set(uint32_t tableid, uint8_t, void *,   \
                                                     void *)                              \
    {                                                                                     \
        p4plussim::record(__func__, tableid);                                             \
        return P4PD_FAIL;                                                                 \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_actiondata_appdata_get(uint32_t tableid, uint8_t, void *,   \
                                                     void *)                              \
    {                                                                                     \
        p4plussim::record(__func__, tableid);                                             \
        return P4PD_FAIL;                                                                 \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_actiondata_hwfield_set(uint32_t tableid, uint8_t, uint32_t, \
                                                     uint8_t *, void *)                   \
    {                                                                                     \
        p4plussim::record(__func__, tableid);                                             \
        return P4PD_FAIL;                                                                 \
    }                                                                                     \
    p4pd_error_t p4pd_##pfx##_actiondata_hwfield_get(uint32_t tableid, uint8_t, uint32_t, \
                                                     uint8_t *, void *)                   \
    {                                                                                     \
        p4plussim::record(__func__, tableid);                                             \
        return P4PD_FAIL;                                                                 \
    }
