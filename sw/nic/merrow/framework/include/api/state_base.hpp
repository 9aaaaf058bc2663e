// The base of every implementation state: the operations that a state
// without its own walk or transactions answers.
#pragma once

#include <string>

#include "sdk/sdk_ret.hpp"

namespace api {

class state_base {
public:
    state_base() = default;
    state_base(const state_base &) = delete;
    state_base &operator=(const state_base &) = delete;
    // Out of line: it keeps the class's virtual table in this library
    // alone.
    virtual ~state_base();

    virtual sdk::sdk_ret_t walk(bool (*cb)(void *obj, void *ctxt), void *ctxt)
    {
        (void)cb;
        (void)ctxt;
        return sdk::SDK_RET_INVALID_OP;
    }
    virtual sdk::sdk_ret_t slab_walk(bool (*cb)(void *slab, void *ctxt), void *ctxt)
    {
        (void)cb;
        (void)ctxt;
        return sdk::SDK_RET_INVALID_OP;
    }
    virtual sdk::sdk_ret_t transaction_begin(void) { return sdk::SDK_RET_ERR; }
    virtual sdk::sdk_ret_t transaction_end(bool abort)
    {
        (void)abort;
        return sdk::SDK_RET_ERR;
    }

protected:
    std::string name_;
};

}    // namespace api
