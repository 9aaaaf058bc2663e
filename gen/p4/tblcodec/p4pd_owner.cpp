// The pipeline's table code registers with the table access as the library
// loads, as the owner of the pipeline's own table ids.
#include "vamir/p4pd.hpp"

P4PD_TABLE_OWNER_REGISTER(P4PD_OWNER_P4, P4PD_TABLE_OWNER_RECORD(p4pd_))
