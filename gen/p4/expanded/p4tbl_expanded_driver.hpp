// What the searchable expansion of the table description shows: the
// records, the layouts, the entry functions and the table-level API as the
// preprocessor makes them from vamir/p4tbl_desc.def.
#include "vamir/p4pd.hpp"
#include "vamir/p4pd_records.hpp"
#include "vamir/p4tbl_layout.hpp"
#include "vamir/p4pd_codec.hpp"
#include "vamir/qdx_tbl.hpp"
