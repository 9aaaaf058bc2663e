#include "vamir/qdx_tbl_impl_state.hpp"

#include "sdk/assert.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "vamir/p4pd.hpp"

namespace api::impl {

namespace {

qdx_tbl_impl_state *g_tables = nullptr;

using sdk::table::directmap;
using sdk::table::flow_hash;
using sdk::table::sdk_table_factory_params_t;
using sdk::table::slhash;
using sdk::table::sltcam;

template <typename Engine>
Engine *create(uint32_t table_id);

// An index table as deep as the table map makes it, with its data record.
template <>
directmap *
create<directmap> (uint32_t table_id)
{
    p4pd_table_properties_t *props = nullptr;
    p4pd_table_properties_get(table_id, &props);
    if (props == nullptr) {
        return nullptr;    // no table map loaded
    }
    return directmap::factory(props->table_name, table_id, props->num_entries,
                              props->sw_action_data_size, false, true, nullptr);
}

// Hash and TCAM tables trace every change of an entry.
template <typename Engine>
Engine *
create_keyed (uint32_t table_id)
{
    sdk_table_factory_params_t params = {};
    params.table_id = table_id;
    params.entry_trace_en = 1;
    return Engine::factory(&params);
}

template <>
slhash *
create<slhash> (uint32_t table_id)
{
    return create_keyed<slhash>(table_id);
}

template <>
sltcam *
create<sltcam> (uint32_t table_id)
{
    return create_keyed<sltcam>(table_id);
}

// The flow table takes all its settings from its own defaults.
template <>
flow_hash *
create<flow_hash> (uint32_t)
{
    sdk_table_factory_params_t params = {};
    return flow_hash::factory(&params);
}

void release(directmap *t) { directmap::destroy(t); }
void release(slhash *t) { slhash::destroy(t); }
void release(sltcam *t) { sltcam::destroy(t); }
void release(flow_hash *t) { sdk::table::ftl_base::destroy(t); }

}    // namespace

// The check's text is taken after NULL is expanded, as the failed check
// reads to the compiler ("flow_tbl() != __null").
#define QDX_TBL_ASSERT_CREATED(check) SDK_ASSERT(check)

qdx_tbl_impl_state::qdx_tbl_impl_state()
{
#define P4TBL_API(name, NAME, engine)                                                    \
    name##_tbl_ = create<sdk::table::engine>(P4TBL_ID_##NAME);                           \
    QDX_TBL_ASSERT_CREATED(name##_tbl() != NULL);
#include "vamir/p4tbl_desc.def"
}

// In the order of creation.
qdx_tbl_impl_state::~qdx_tbl_impl_state()
{
#define P4TBL_API(name, NAME, engine) release(name##_tbl_);
#include "vamir/p4tbl_desc.def"
}

void
qdx_tbl_impl_state_set (qdx_tbl_impl_state *state)
{
    g_tables = state;
}

qdx_tbl_impl_state *
qdx_tbl_impl_state_get (void)
{
    return g_tables;
}

}    // namespace api::impl
