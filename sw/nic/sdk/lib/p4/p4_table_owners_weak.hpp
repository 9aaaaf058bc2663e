// Makes this library's references to the table owners weak, so that it
// loads in a process without them: an absent owner's functions and arrays
// read as null. Included once per source file that refers to them.
#pragma once

#include "sdk/lib/p4/p4_table_owners.hpp"

#define P4PD_WEAK_PRAGMA(text) _Pragma(#text)
#define P4PD_WEAK_OP(result, name, params) P4PD_WEAK_PRAGMA(weak name)
#define P4PD_WEAK_ARRAYS(pfx)                                                             \
    P4PD_WEAK_PRAGMA(weak pfx##tbl_names)                                                 \
    P4PD_WEAK_PRAGMA(weak pfx##tbl_swkey_size)                                            \
    P4PD_WEAK_PRAGMA(weak pfx##tbl_sw_action_data_size)
P4PD_TABLE_OWNERS(P4PD_WEAK_OP, P4PD_WEAK_ARRAYS)
#undef P4PD_WEAK_OP
#undef P4PD_WEAK_ARRAYS
#undef P4PD_WEAK_PRAGMA
