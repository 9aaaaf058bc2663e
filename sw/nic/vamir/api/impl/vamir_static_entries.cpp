#include "api/impl/vamir_impl.hpp"

namespace api::impl {

sdk::sdk_ret_t
vamir_impl::table_init_ (void)
{
    return sdk::SDK_RET_OK;
}

void
vamir_impl::flow_key_entries_remove_ (void)
{
}

}    // namespace api::impl
