// Until the flow table's codec is part of the build, the benchmark's chip
// writes end here: it measures the table engine, its shadow and its hash,
// not the codec or the simulated chip.
#include "sdk/lib/p4/p4_global.hpp"

p4pd_error_t
p4pd_global_entry_write (uint32_t, uint32_t, uint8_t *, uint8_t *, void *, bool)
{
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_global_actiondata_appdata_set (uint32_t, uint8_t, void *, void *)
{
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_global_actiondata_hwfield_set (uint32_t, uint8_t, uint32_t, uint8_t *, void *)
{
    return P4PD_SUCCESS;
}
