#include "api/qdx_lif.hpp"

#include <string>

#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"

sdk::sdk_ret_t
qdx_lif_read_all (qdx_lif_read_cb_t cb, void *ctxt)
{
    return callrecord::serve("qdx_lif_read_all", "", [&] {
        if (api::g_qdx_state == nullptr || cb == nullptr) {
            return sdk::SDK_RET_ERR;
        }
        for (const auto &[id, spec] : api::g_qdx_state->lif_db()->lifs()) {
            qdx_lif_info_s info = {spec};
            cb(&info, ctxt);
        }
        return sdk::SDK_RET_OK;
    });
}
